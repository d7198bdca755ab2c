// Timing table of every edit variant, the dispatcher and two peers on the same
// inputs in one process: edlib (global mode, k = smax, with path) and
// WFA2-lib (edit metric, end to end, with alignment, no heuristic,
// max_alignment_score = smax, one aligner reused for every call) in its
// high-memory mode and in its BiWFA (ultralow-memory) mode. Prints markdown.
// Before the timed runs, every method runs each workload once with its
// alignments re-scored against the inputs: the letters must consume both
// strings, agree with the bytes and cost the reported distance.
//   time      median over repeated calls (a pair workload: per pair)
//   cells/s   n * m / time
//   heap peak the most heap memory held at once during one call, above what
//             was held before it: every malloc, calloc, realloc and operator
//             new of the process is counted (glibc's usable sizes)
//   fresh     one call in a forked child of a process that has only built the
//             inputs: new memory still has to be faulted in
//   x/ours    this method's median time divided by the dispatcher's (above 1:
//             slower than velmora)
// Linux and glibc only.
#include <edlib.h>
#include <stdint.h>  // WFA2-lib's C headers need these included first
#include <stdio.h>
#include <time.h>
extern "C" {
#include "wavefront/wfa.h"
}
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/edit_gen.h"
#include "velmora_cpu.h"

// Heap accounting: these replace the C library's allocation functions for the
// whole process (edlib's shared library included) and forward to glibc.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::size_t g_live = 0;
std::size_t g_peak = 0;
void* noted(void* p) {
  if (p) {
    g_live += malloc_usable_size(p);
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) { return noted(__libc_malloc(n)); }
void* calloc(std::size_t k, std::size_t n) { return noted(__libc_calloc(k, n)); }
void free(void* p) {
  if (p) g_live -= malloc_usable_size(p);
  __libc_free(p);
}
void* realloc(void* p, std::size_t n) {
  const std::size_t old = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q || n == 0) {
    g_live -= old;
    noted(q);
  }
  return q;
}
void* memalign(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
void* aligned_alloc(std::size_t align, std::size_t n) { return noted(__libc_memalign(align, n)); }
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = noted(__libc_memalign(align, n));
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}  // extern "C"

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  std::string a, b;
};

struct Workload {
  std::string name;
  std::vector<Pair> pairs;
  int32_t smax;
  double cells;          // per pair
  bool oracles = true;   // also time the reference and banded kernels
};

// A method aligns every pair of a workload once and returns the sum of the
// distances (-1 for an unresolved pair), so results can be cross-checked.
using Method = std::function<long(const Workload&)>;

// Set for one untimed run of each method: every alignment is re-scored.
bool g_verify = false;
long g_verify_failures = 0;

// Edit cost of an alignment given as (letter, count) steps, each letter one
// of M (equal pair), X (differing pair), a-only and b-only, or -1 when it
// does not consume both strings exactly or an M/X disagrees with the bytes.
struct Walk {
  const Pair& p;
  std::size_t pa = 0, pb = 0;
  long cost = 0;
  bool ok = true;
  void pair(bool equal_claimed, std::size_t count) {
    for (std::size_t k = 0; k < count && ok; ++k, ++pa, ++pb) {
      if (pa >= p.a.size() || pb >= p.b.size()) ok = false;
      else if ((p.a[pa] == p.b[pb]) != equal_claimed) ok = false;
      else if (!equal_claimed) ++cost;
    }
  }
  void a_only(std::size_t count) { pa += count; cost += static_cast<long>(count); }
  void b_only(std::size_t count) { pb += count; cost += static_cast<long>(count); }
  long result() const { return ok && pa == p.a.size() && pb == p.b.size() ? cost : -1; }
};

// Reports an alignment whose letters do not re-score to the distance given.
void note_rescore(const char* method, const Pair& p, long distance, long rescored) {
  if (rescored == distance) return;
  ++g_verify_failures;
  std::fprintf(stderr, "%s: alignment of a %zu x %zu pair re-scores to %ld, distance %ld\n",
               method, p.a.size(), p.b.size(), rescored, distance);
}

long run_edlib(const Workload& w) {
  long sum = 0;
  for (const Pair& p : w.pairs) {
    EdlibAlignResult r = edlibAlign(p.a.data(), static_cast<int>(p.a.size()), p.b.data(),
                                    static_cast<int>(p.b.size()),
                                    edlibNewAlignConfig(w.smax, EDLIB_MODE_NW, EDLIB_TASK_PATH,
                                                        nullptr, 0));
    sum += r.editDistance;
    if (g_verify && r.editDistance >= 0) {
      // 0 match, 1 insertion to the target (a byte of b), 2 deletion (a byte of a), 3 mismatch.
      Walk walk{p};
      for (int k = 0; k < r.alignmentLength; ++k) {
        switch (r.alignment[k]) {
          case 0: walk.pair(true, 1); break;
          case 3: walk.pair(false, 1); break;
          case 1: walk.a_only(1); break;
          default: walk.b_only(1); break;
        }
      }
      note_rescore("edlib", p, r.editDistance, walk.result());
    }
    edlibFreeAlignResult(r);
  }
  return sum;
}

// WFA2-lib settings: the edit metric, end to end, the whole alignment, no
// heuristic, max_alignment_score = smax; one aligner per memory mode and
// smax, made on first use and reused for every later call.
wavefront_aligner_t* wfa2_aligner(wavefront_memory_t mode, int32_t smax) {
  static std::map<std::pair<int, int32_t>, wavefront_aligner_t*> made;
  wavefront_aligner_t*& al = made[{static_cast<int>(mode), smax}];
  if (!al) {
    wavefront_aligner_attr_t attr = wavefront_aligner_attr_default;
    attr.distance_metric = edit;
    attr.alignment_scope = compute_alignment;
    attr.alignment_form.span = alignment_end2end;
    attr.memory_mode = mode;
    attr.heuristic.strategy = wf_heuristic_none;
    attr.system.max_alignment_score = smax;
    al = wavefront_aligner_new(&attr);
    if (!al) throw std::runtime_error("wavefront_aligner_new failed");
  }
  return al;
}

// The text is a, the pattern b, as in velmora (b along the rows). A
// distance above smax ends with a status other than success: -1.
Method wfa2_method(wavefront_memory_t mode, const char* label) {
  return [mode, label](const Workload& w) {
    wavefront_aligner_t* al = wfa2_aligner(mode, w.smax);
    long sum = 0;
    for (const Pair& p : w.pairs) {
      wavefront_align(al, p.b.data(), static_cast<int>(p.b.size()), p.a.data(),
                      static_cast<int>(p.a.size()));
      const bool ok = al->align_status.status == WF_STATUS_SUCCESSFUL;
      const long distance = ok ? static_cast<long>(al->cigar->score) : -1;
      sum += distance;
      if (g_verify && ok) {
        // I: a byte of the text only; D: a byte of the pattern only.
        Walk walk{p};
        const cigar_t* c = al->cigar;
        for (int k = c->begin_offset; k < c->end_offset; ++k) {
          switch (c->operations[k]) {
            case 'M': walk.pair(true, 1); break;
            case 'X': walk.pair(false, 1); break;
            case 'I': walk.a_only(1); break;
            case 'D': walk.b_only(1); break;
            default: walk.ok = false;
          }
        }
        note_rescore(label, p, distance, walk.result());
      }
    }
    return sum;
  };
}

Method velmora_method(velmora_cpu::EditResult (*align)(const std::string&, const std::string&,
                                                       int32_t, bool)) {
  return [align](const Workload& w) {
    long sum = 0;
    for (const Pair& p : w.pairs) {
      const velmora_cpu::EditResult r = align(p.a, p.b, w.smax, true);
      sum += r.score;
      if (g_verify && r.resolved) {
        Walk walk{p};
        for (char op : r.cigar) {
          switch (op) {
            case 'M': walk.pair(true, 1); break;
            case 'X': walk.pair(false, 1); break;
            case 'D': walk.a_only(1); break;
            case 'I': walk.b_only(1); break;
            default: walk.ok = false;
          }
        }
        note_rescore("velmora", p, r.score, walk.result());
      }
    }
    return sum;
  };
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Fresh {
  double seconds = -1;
  long peak_bytes = -1;
};

// One call in a forked child: its time and its heap peak.
Fresh measure_fresh(const Method& method, const Workload& w) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::size_t before = g_live;
    g_peak = g_live;
    const Clock::time_point t0 = Clock::now();
    method(w);
    Fresh f;
    f.seconds = seconds_since(t0) / static_cast<double>(w.pairs.size());
    f.peak_bytes = static_cast<long>(g_peak - before);
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Fresh f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Fresh{};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

// Median time per pair: at least 3 runs, more until about `budget` seconds.
double median_seconds(const Method& method, const Workload& w, long& sum, double budget) {
  std::vector<double> runs;
  const Clock::time_point start = Clock::now();
  while (runs.size() < 3 || (seconds_since(start) < budget && runs.size() < 1000)) {
    const Clock::time_point t0 = Clock::now();
    sum = method(w);
    runs.push_back(seconds_since(t0) / static_cast<double>(w.pairs.size()));
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

std::string format_time(double s) {
  char buf[64];
  if (s < 1e-3) std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  else if (s < 1) std::snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
  else std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

std::string format_bytes(long bytes) {
  char buf[64];
  if (bytes < 0) return "?";
  if (bytes < 1024) std::snprintf(buf, sizeof buf, "%ld B", bytes);
  else if (bytes < (1L << 20)) std::snprintf(buf, sizeof buf, "%.1f KiB", bytes / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576.0);
  return buf;
}

Workload make_workload(velmora_test::Rng& rng, const char* name, std::size_t n, double rate,
                       int32_t smax, std::size_t count) {
  const std::string dna = "ACGT";
  Workload w{name, {}, smax, 0};
  for (std::size_t k = 0; k < count; ++k) {
    Pair p;
    p.a = velmora_test::random_string(rng, dna, n);
    p.b = velmora_test::mutate(rng, p.a, rate, dna);
    w.cells += static_cast<double>(p.a.size()) * static_cast<double>(p.b.size());
    w.pairs.push_back(std::move(p));
  }
  w.cells /= static_cast<double>(count);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // Seconds of repeated calls per method and workload (the median needs 3 runs at least).
  const double budget = argc > 1 ? std::atof(argv[1]) : 1.0;
  // "peers": only the dispatcher and the peers (no oracle variants).
  const bool peers_only = argc > 2 && std::string(argv[2]) == "peers";
  velmora_test::Rng rng(42);
  std::vector<Workload> workloads;
  workloads.push_back(make_workload(rng, "150 x 150 pairs, 2%, smax 20", 150, 0.02, 20, 1000));
  workloads.push_back(make_workload(rng, "1,000, 5%, smax 100", 1000, 0.05, 100, 1));
  workloads.push_back(workloads.back());
  workloads.back().name = "1,000, 5%, smax 511";
  workloads.back().smax = 511;
  workloads.push_back(make_workload(rng, "10,000, 1%, smax 511", 10000, 0.01, 511, 1));
  workloads.push_back(make_workload(rng, "100,000, 0.2%, smax 511", 100000, 0.002, 511, 1));
  workloads.push_back(make_workload(rng, "1,000,000, 0.05%, smax 511", 1000000, 0.0005, 511, 1));
  // Harder cases for the wavefront kernel: an unresolved pair, all ties, and
  // a periodic string whose diagonals all match far (the banded oracle would
  // take seconds each, so only the fast kernels and edlib run).
  auto extra = [&](const char* name, std::string a, std::string b) {
    Workload w{name, {}, 511, static_cast<double>(a.size()) * static_cast<double>(b.size()), false};
    w.pairs.push_back({std::move(a), std::move(b)});
    workloads.push_back(std::move(w));
  };
  extra("1,000,000 unrelated, smax 511", velmora_test::random_string(rng, "ACGT", 1000000),
        velmora_test::random_string(rng, "ACGT", 1000000));
  extra("A x 1,000,000 vs A x 999,700, smax 511", std::string(1000000, 'A'),
        std::string(999700, 'A'));
  std::string periodic;
  for (int k = 0; k < 500000; ++k) periodic += "AC";
  std::string substituted = periodic;
  for (int k = 0; k < 480; ++k) substituted[velmora_test::uniform(rng, 0, periodic.size() - 1)] = 'G';
  extra("(AC) x 500,000, 480 substitutions, smax 511", periodic, substituted);

  struct Named {
    std::string name;
    Method method;
    bool literal;  // needs the full (n+1)(m+1) matrix
  };
  std::vector<Named> methods;
  for (const velmora_cpu::EditVariant& v : velmora_cpu::edit_variants()) {
    if (!v.available() || peers_only) continue;
    methods.push_back({v.name, velmora_method(v.align), std::string(v.name) == "reference"});
  }
  const std::size_t ours = methods.size();
  methods.push_back({"dispatch", velmora_method(velmora_cpu::align_edit), false});
  methods.push_back({"WFA2 high", wfa2_method(wavefront_memory_high, "WFA2 high"), false});
  methods.push_back({"WFA2 BiWFA", wfa2_method(wavefront_memory_ultralow, "WFA2 BiWFA"), false});
  methods.push_back({"edlib", run_edlib, false});
  std::printf("velmora: this build (g++ -O2, no -march; vector code chosen at run time).\n"
              "edlib: Debian libedlib, edlibAlign(EDLIB_MODE_NW, EDLIB_TASK_PATH, k = smax).\n"
              "WFA2-lib: Debian libwfa2 as shipped; edit metric, end to end, compute_alignment,\n"
              "  no heuristic, max_alignment_score = smax, aligner reused; \"high\" =\n"
              "  wavefront_memory_high, \"BiWFA\" = wavefront_memory_ultralow.\n"
              "x / ours: the method's median time over the dispatcher's.\n\n");
  struct Row {
    std::string name;
    Fresh fresh;
    double median = -1;  // -1: skipped
    long sum = 0;
  };
  auto literal_bytes = [](const Workload& w) {
    const Pair& p = w.pairs.front();
    return 5.0 * (p.a.size() + 1.0) * (p.b.size() + 1.0);
  };
  auto skipped = [&](const Named& m, const Workload& w) {
    if (!w.oracles && (m.name == "reference" || m.name == "banded")) return true;
    return m.literal && literal_bytes(w) > 2e9;
  };
  // First every fresh-process call, while this process has touched no memory
  // beyond the inputs; then the timed loops.
  std::vector<std::vector<Row>> table(workloads.size());
  for (std::size_t k = 0; k < workloads.size(); ++k) {
    for (const Named& m : methods) {
      Row r;
      r.name = m.name;
      if (!skipped(m, workloads[k])) r.fresh = measure_fresh(m.method, workloads[k]);
      table[k].push_back(r);
    }
  }
  // One untimed run of each method with every alignment re-scored.
  g_verify = true;
  for (const Workload& w : workloads) {
    for (const Named& m : methods) {
      if (!skipped(m, w)) m.method(w);
    }
  }
  g_verify = false;
  std::printf("Re-scored alignments: %s\n\n",
              g_verify_failures == 0 ? "all agree with the inputs and the distances"
                                     : "SOME DO NOT (see stderr)");
  std::printf("| workload | distance | method | time | cells/s | heap peak | fresh process | x / ours |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (std::size_t k = 0; k < workloads.size(); ++k) {
    const Workload& w = workloads[k];
    for (std::size_t x = 0; x < methods.size(); ++x) {
      if (skipped(methods[x], w)) continue;
      table[k][x].median = median_seconds(methods[x].method, w, table[k][x].sum, budget);
    }
    const Row& reference = table[k][ours];
    for (const Row& r : table[k]) {
      if (r.median < 0) {
        if (w.oracles) {
          std::printf("| %s | | %s | skipped: %.0f GB matrix | | | | |\n", w.name.c_str(),
                      r.name.c_str(), literal_bytes(w) / 1e9);
        }
        continue;
      }
      const std::string distance = w.pairs.size() == 1 ? std::to_string(r.sum)
                                                       : "sum " + std::to_string(r.sum);
      std::printf("| %s | %s%s | %s | %s | %.3g | %s | %s | %.2f |\n", w.name.c_str(),
                  distance.c_str(), r.sum == reference.sum ? "" : " (differs from ours!)",
                  r.name.c_str(), format_time(r.median).c_str(), w.cells / r.median,
                  format_bytes(r.fresh.peak_bytes).c_str(), format_time(r.fresh.seconds).c_str(),
                  r.median / reference.median);
      std::fflush(stdout);
    }
  }
  return g_verify_failures == 0 ? 0 : 1;
}
