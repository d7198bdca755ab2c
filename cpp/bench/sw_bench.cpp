// Local alignment with traceback: velmora's variants against the literal
// kernel, parasail, SSW and bwa's ksw on the same inputs, in one process
// (medians of repeated runs) and, for first-touch costs and peak memory, once
// each in a fresh process (this program re-executed with --once). Before the
// timings every implementation runs each workload once more, untimed: scores
// are compared with the literal kernel's and every alignment returned is
// re-scored against the inputs.
//   sw_bench                 the full table (markdown)
//   sw_bench --once W I      one run of implementation I on workload W
#include <bwa/ksw.h>
#include <parasail.h>
#include <ssw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../tests/sw_gen.h"
#include "velmora_cpu.h"

namespace {

struct Workload {
  std::string name;
  std::vector<std::pair<std::string, std::string>> pairs;
  velmora_cpu::SWParams params;
  int reps;
};

// Random DNA-like a; b from a at the given rate of substitutions, insertions
// and deletions (a third each), or unrelated; fixed seeds.
std::vector<Workload> workloads() {
  velmora_test::SwGenerator gen(42);
  auto dna = [&gen](std::size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[gen.below(4)];
    return s;
  };
  auto related = [&gen, &dna](std::size_t n, int percent) {
    std::pair<std::string, std::string> p{dna(n), ""};
    p.second = gen.mutate(p.first, percent, 4);
    p.second.resize(n, 'A');
    return p;
  };
  std::vector<Workload> w;
  Workload pairs{"150 x 150 pairs, 5%", {}, {2, -3, 5, 2}, 5};
  for (int k = 0; k < 1000; ++k) pairs.pairs.push_back(related(150, 5));
  w.push_back(pairs);
  w.push_back({"1,000 x 1,000, 10%", {related(1000, 10)}, {2, -1, 3, 1}, 21});
  w.push_back({"8,191 x 8,191 related, 10%", {related(8191, 10)}, {2, -1, 3, 1}, 5});
  Workload unrelated{"8,191 x 8,191 unrelated", {{dna(8191), dna(8191)}}, {2, -1, 3, 1}, 5};
  w.push_back(unrelated);
  return w;
}

// One implementation: aligns a pair, returns the score (checked across tools).
using Aligner =
    std::function<int(const std::string&, const std::string&, const velmora_cpu::SWParams&)>;

// The same alignment, untimed, with what it reports besides the score: the
// start in a and b and the path as (op, length) runs in CIGAR letters
// (M / = / X a pair, I a byte of a, D a byte of b); no path for score-only
// tools.
struct Checked {
  int score = 0;
  bool has_path = false;
  int start_a = 0, start_b = 0;
  std::vector<std::pair<char, uint32_t>> runs;
};
using Checker =
    std::function<Checked(const std::string&, const std::string&, const velmora_cpu::SWParams&)>;

struct Impl {
  std::string name;
  Aligner run;
  bool slow;  // literal or scalar kernels: fewer repetitions
  Checker check;
};

// Score of a path over the inputs (a gap of k costs open + (k - 1) extend);
// false when it leaves the strings or an M/= or X letter disagrees with the
// bytes.
bool rescore(const std::string& a, const std::string& b, const velmora_cpu::SWParams& p,
             const Checked& c, long* score) {
  long sum = 0;
  std::size_t i = static_cast<std::size_t>(c.start_a), j = static_cast<std::size_t>(c.start_b);
  for (const auto& [op, len] : c.runs) {
    if (op == 'I' || op == 'D') {
      std::size_t& pos = op == 'I' ? i : j;
      pos += len;
      if (pos > (op == 'I' ? a.size() : b.size())) return false;
      sum -= p.gap_open + static_cast<long>(len - 1) * p.gap_extend;
      continue;
    }
    for (uint32_t k = 0; k < len; ++k, ++i, ++j) {
      if (i >= a.size() || j >= b.size()) return false;
      const bool eq = a[i] == b[j];
      if ((op == '=' && !eq) || (op == 'X' && eq)) return false;
      sum += eq ? p.match : p.mismatch;
    }
  }
  *score = sum;
  return true;
}

// Runs of a velmora op string, in the CIGAR letters above (its M is an
// equal pair).
std::vector<std::pair<char, uint32_t>> velmora_runs(const std::string& ops) {
  std::vector<std::pair<char, uint32_t>> runs;
  for (char c : ops) {
    const char op = c == 'M' ? '=' : c;
    if (!runs.empty() && runs.back().first == op) {
      ++runs.back().second;
    } else {
      runs.push_back({op, 1});
    }
  }
  return runs;
}

Checker velmora_checker(
    velmora_cpu::SWResult (*fn)(const std::string&, const std::string&, velmora_cpu::SWParams,
                                bool)) {
  return [fn](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
    const velmora_cpu::SWResult r = fn(a, b, p, true);
    Checked c;
    c.score = r.score;
    c.has_path = r.score > 0;
    c.start_a = r.start_i;
    c.start_b = r.start_j;
    c.runs = velmora_runs(r.cigar);
    return c;
  };
}

// parasail's gap of k positions costs open + (k - 1) * extend, as velmora's:
// the parameters pass unchanged. The matrix holds match / mismatch.
Checker parasail_checker(parasail_function_t* fn) {
  return [fn](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
    parasail_matrix_t* matrix = parasail_matrix_create("ACGT", p.match, p.mismatch);
    parasail_result_t* r = fn(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), p.gap_open, p.gap_extend, matrix);
    parasail_cigar_t* cigar = parasail_result_get_cigar(
        r, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), matrix);
    Checked c;
    c.score = r->score;
    c.has_path = true;
    c.start_a = cigar->beg_query;
    c.start_b = cigar->beg_ref;
    for (int k = 0; k < cigar->len; ++k) {
      c.runs.push_back(
          {parasail_cigar_decode_op(cigar->seq[k]), parasail_cigar_decode_len(cigar->seq[k])});
    }
    parasail_cigar_free(cigar);
    parasail_result_free(r);
    parasail_matrix_free(matrix);
    return c;
  };
}

Aligner parasail_aligner(parasail_function_t* fn) {
  const Checker check = parasail_checker(fn);
  return [check](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
    return check(a, b, p).score;
  };
}

// A, C, G, T as 0-3 and the 4 x 4 matrix of match / mismatch, as SSW and
// ksw take them.
std::vector<uint8_t> dna_codes(const std::string& s) {
  std::vector<uint8_t> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    out[i] = static_cast<uint8_t>(s[i] == 'A' ? 0 : s[i] == 'C' ? 1 : s[i] == 'G' ? 2 : 3);
  }
  return out;
}

void dna_matrix(const velmora_cpu::SWParams& p, int8_t mat[16]) {
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) mat[x * 4 + y] = static_cast<int8_t>(x == y ? p.match : p.mismatch);
  }
}

// SSW's gap of k positions also costs gapO + (k - 1) * gapE. Flag 1 asks for
// the start and the cigar; score size 2 lets it widen from 8 to 16 bits.
Checked ssw_align_checked(const std::string& a, const std::string& b,
                          const velmora_cpu::SWParams& p) {
  int8_t mat[16];
  dna_matrix(p, mat);
  const std::vector<uint8_t> qa = dna_codes(a), rb = dna_codes(b);
  s_profile* prof = ssw_init(reinterpret_cast<const int8_t*>(qa.data()),
                             static_cast<int32_t>(qa.size()), mat, 4, 2);
  s_align* r = ssw_align(prof, reinterpret_cast<const int8_t*>(rb.data()),
                         static_cast<int32_t>(rb.size()),
                         static_cast<uint8_t>(p.gap_open), static_cast<uint8_t>(p.gap_extend), 1, 0,
                         0, std::max<int32_t>(15, static_cast<int32_t>(a.size() / 2)));
  Checked c;
  c.score = r->score1;
  c.has_path = true;
  c.start_a = r->read_begin1;
  c.start_b = r->ref_begin1;
  for (int32_t k = 0; k < r->cigarLen; ++k) {
    c.runs.push_back({cigar_int_to_op(r->cigar[k]), cigar_int_to_len(r->cigar[k])});
  }
  align_destroy(r);
  init_destroy(prof);
  return c;
}

int ssw_run(const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
  return ssw_align_checked(a, b, p).score;
}

// bwa's ksw_align: 16-bit striped, score and end cells; with KSW_XSTART also
// the start cells (a second, reverse pass). No path. Its gap of k positions
// costs gapo + k gape, so gapo = open - extend, gape = extend. a is the query.
const char kKswSettings[] =
    "bwa ksw_align: 16-bit scores (xtra without KSW_XBYTE), 4-letter matrix of match / "
    "mismatch, gapo = gap_open - gap_extend, gape = gap_extend, query a, target b, query "
    "profile built in each call; \"end only\": xtra 0 (score and end cells), \"+start\": "
    "xtra KSW_XSTART (also the start cells). No alignment is returned, so only the score is "
    "checked.";

Aligner ksw_aligner(int xtra) {
  return [xtra](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
    int8_t mat[16];
    dna_matrix(p, mat);
    std::vector<uint8_t> qa = dna_codes(a), tb = dna_codes(b);
    const kswr_t r = ksw_align(static_cast<int>(qa.size()), qa.data(), static_cast<int>(tb.size()),
                               tb.data(), 4, mat, p.gap_open - p.gap_extend, p.gap_extend, xtra,
                               nullptr);
    return r.score;
  };
}

Checker score_only(Aligner run) {
  return [run](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
    Checked c;
    c.score = run(a, b, p);
    return c;
  };
}

std::vector<Impl> implementations() {
  std::vector<Impl> impls;
  for (const auto& v : velmora_cpu::sw_variants()) {
    if (!v.available()) continue;
    auto fn = v.align;
    const std::string name = v.name;
    impls.push_back({std::string("velmora ") + v.name,
                     [fn](const std::string& a, const std::string& b,
                          const velmora_cpu::SWParams& p) { return fn(a, b, p, true).score; },
                     name == "reference" || name == "scalar", velmora_checker(fn)});
  }
  impls.push_back({"velmora dispatch",
                   [](const std::string& a, const std::string& b, const velmora_cpu::SWParams& p) {
                     return velmora_cpu::align_sw(a, b, p, true).score;
                   },
                   false, velmora_checker(velmora_cpu::align_sw)});
  impls.push_back({"parasail sw_trace_scan_16", parasail_aligner(parasail_sw_trace_scan_16),
                   false, parasail_checker(parasail_sw_trace_scan_16)});
  impls.push_back({"parasail sw_trace_striped_16",
                   parasail_aligner(parasail_sw_trace_striped_16), false,
                   parasail_checker(parasail_sw_trace_striped_16)});
  impls.push_back({"SSW ssw_align (path)", ssw_run, false, ssw_align_checked});
  impls.push_back({"ksw_align (end only)", ksw_aligner(0), false, score_only(ksw_aligner(0))});
  impls.push_back({"ksw_align +start", ksw_aligner(KSW_XSTART), false,
                   score_only(ksw_aligner(KSW_XSTART))});
  return impls;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A field of /proc/self/status in KiB: VmRSS now, VmHWM the peak of this
// process image (getrusage's ru_maxrss would carry the parent's peak across
// fork and exec).
long status_kib(const char* key) {
  long value = -1;
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return value;
  char line[256];
  const std::size_t len = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, len) == 0 && line[len] == ':') {
      value = std::atol(line + len + 1);
      break;
    }
  }
  std::fclose(f);
  return value;
}

// One pass over the workload's pairs; returns the sum of scores.
long run_once(const Impl& impl, const Workload& w) {
  long sum = 0;
  for (const auto& [a, b] : w.pairs) sum += impl.run(a, b, w.params);
  return sum;
}

// Child mode: one pass in a fresh process; prints seconds and peak growth of
// the resident set (KiB) over the inputs already in memory.
int once(int wi, int ii) {
  const std::vector<Workload> ws = workloads();
  const std::vector<Impl> impls = implementations();
  const long before = status_kib("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  const long sum = run_once(impls[static_cast<std::size_t>(ii)], ws[static_cast<std::size_t>(wi)]);
  const double t = seconds_since(t0);
  std::printf("%.9f %ld %ld\n", t, std::max(0L, status_kib("VmHWM") - before), sum);
  return 0;
}

struct Fresh {
  double seconds = -1;
  long peak_kib = -1;
};

Fresh fresh(const char* self, int wi, int ii) {
  int fds[2];
  Fresh out;
  if (pipe(fds) != 0) return out;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    const std::string w = std::to_string(wi), i = std::to_string(ii);
    execl(self, self, "--once", w.c_str(), i.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[256] = {0};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long sum = 0;
  if (got > 0) std::sscanf(buf, "%lf %ld %ld", &out.seconds, &out.peak_kib, &sum);
  return out;
}

std::string human_time(double s) {
  char buf[64];
  if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  } else if (s < 1) {
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f s", s);
  }
  return buf;
}

std::string human_kib(long kib) {
  char buf[64];
  if (kib < 0) return "?";
  if (kib < 1024) {
    std::snprintf(buf, sizeof buf, "%ld KiB", kib);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", kib / 1024.0);
  }
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
    return once(std::atoi(argv[2]), std::atoi(argv[3]));
  const std::vector<Workload> ws = workloads();
  const std::vector<Impl> impls = implementations();
  char host[256] = "?";
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "model name", 10) == 0) {
        std::snprintf(host, sizeof host, "%s", std::strchr(line, ':') + 2);
        host[std::strcspn(host, "\n")] = '\0';
        break;
      }
    }
    std::fclose(f);
  }
  std::printf(
      "CPU: %s; one core; times per pair (the 150 x 150 row: per pair, 1,000 pairs a run)\n\n",
      host);
  std::printf("Settings. Parameters (match, mismatch, gap_open, gap_extend):");
  for (const Workload& w : ws) {
    std::printf(" %s (%d, %d, %d, %d);", w.name.c_str(), w.params.match, w.params.mismatch,
                w.params.gap_open, w.params.gap_extend);
  }
  std::printf(
      "\nparasail: parasail_matrix_create(\"ACGT\", match, mismatch), open = gap_open, extend = "
      "gap_extend, then parasail_result_get_cigar, matrix built in each call.\nSSW: ssw_init "
      "score size 2 (8 bits, widened to 16 when needed), ssw_align flag 1 (start and cigar), "
      "gapO = gap_open, gapE = gap_extend, mask length max(15, |a| / 2).\n%s\n\n",
      kKswSettings);
  // Untimed check of every implementation on every pair.
  for (const Workload& w : ws) {
    std::vector<int> literal;
    for (const auto& [a, b] : w.pairs) {
      literal.push_back(velmora_cpu::reference::align_sw(a, b, w.params, false).score);
    }
    for (const Impl& impl : impls) {
      if (impl.name == "velmora reference") continue;
      long score_diff = 0, paths = 0, rescore_fail = 0;
      for (std::size_t k = 0; k < w.pairs.size(); ++k) {
        const auto& [a, b] = w.pairs[k];
        const int want = literal[k];
        const Checked c = impl.check(a, b, w.params);
        score_diff += c.score == want ? 0 : 1;
        if (!c.has_path) continue;
        ++paths;
        long rescored = 0;
        if (!rescore(a, b, w.params, c, &rescored) || rescored != c.score) {
          if (rescore_fail++ == 0) {
            std::printf("  first path that does not re-score: score %d, path from (%d, %d)",
                        c.score, c.start_a, c.start_b);
            for (const auto& [op, len] : c.runs) std::printf(" %u%c", len, op);
            std::printf(", re-scored %ld\n", rescored);
          }
        }
      }
      std::printf("check %s / %s: %ld of %zu scores equal to the literal kernel's; %ld of %ld "
                  "alignments re-score to the reported score%s\n",
                  w.name.c_str(), impl.name.c_str(),
                  static_cast<long>(w.pairs.size()) - score_diff, w.pairs.size(),
                  paths - rescore_fail, paths, score_diff || rescore_fail ? "  <--" : "");
    }
  }
  std::printf(
      "\n| workload | implementation | median | G cells/s | fresh process | peak memory "
      "| parasail scan16 / this | SSW / this | ksw / this |\n|---|---|---|---|---|---|---|---|---|\n");
  for (std::size_t wi = 0; wi < ws.size(); ++wi) {
    const Workload& w = ws[wi];
    double cells = 0;
    for (const auto& [a, b] : w.pairs) cells += static_cast<double>(a.size()) * b.size();
    const bool large = w.pairs.size() == 1 && w.pairs[0].first.size() > 5000;
    std::vector<double> median(impls.size(), -1);
    std::vector<long> sums(impls.size(), 0);
    for (std::size_t ii = 0; ii < impls.size(); ++ii) {
      const Impl& impl = impls[ii];
      const bool is_reference = impl.name == "velmora reference";
      const int reps = is_reference && large ? 1 : impl.slow ? std::min(3, w.reps) : w.reps;
      std::vector<double> times;
      for (int r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        sums[ii] = run_once(impl, w);
        times.push_back(seconds_since(t0));
      }
      std::sort(times.begin(), times.end());
      median[ii] = times[times.size() / 2] / static_cast<double>(w.pairs.size());
    }
    double scan16 = -1, ssw = -1, ksw = -1;
    for (std::size_t ii = 0; ii < impls.size(); ++ii) {
      if (impls[ii].name == "parasail sw_trace_scan_16") scan16 = median[ii];
      if (impls[ii].name.rfind("SSW", 0) == 0) ssw = median[ii];
      if (impls[ii].name == "ksw_align (end only)") ksw = median[ii];
    }
    for (std::size_t ii = 0; ii < impls.size(); ++ii) {
      const Impl& impl = impls[ii];
      // Fresh-process runs for the large grids (once each, the literal
      // kernel included) and for velmora's dispatcher and the peers elsewhere.
      const bool peer_or_dispatch =
          impl.name.rfind("velmora", 0) != 0 || impl.name == "velmora dispatch";
      Fresh f;
      if (large || peer_or_dispatch) f = fresh(argv[0], static_cast<int>(wi), static_cast<int>(ii));
      const std::string fresh_time =
          f.seconds < 0 ? "" : human_time(f.seconds / static_cast<double>(w.pairs.size()));
      std::printf("| %s | %s%s | %s | %.2f | %s | %s | %.2f | %.2f | %.2f |\n", w.name.c_str(),
                  impl.name.c_str(), sums[ii] == sums[0] ? "" : " (score differs)",
                  human_time(median[ii]).c_str(),
                  cells / static_cast<double>(w.pairs.size()) / median[ii] / 1e9,
                  fresh_time.c_str(), f.peak_kib < 0 ? "" : human_kib(f.peak_kib).c_str(),
                  scan16 / median[ii], ssw / median[ii], ksw / median[ii]);
      std::fflush(stdout);
    }
  }
  return 0;
}
