// Local alignment with traceback: every row of velmora's local registry, its
// dispatcher, parasail, SSW and bwa's ksw on the same inputs, through the
// shared harness (harness.h says what each column measures). Before the
// table, untimed, every method's scores are compared with the literal
// kernel's and every path a method returns is re-scored over its inputs.
//   sw_bench [seconds per median]
#include <bwa/ksw.h>
#include <parasail.h>
#include <ssw.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using velmora_bench::Pair;
using Workload = velmora_bench::Workload<velmora_cpu::SWParams>;
using Method = velmora_bench::Method<velmora_cpu::SWParams>;

// Random DNA a; b from a at the given rate of substitutions, insertions and
// deletions (a third each) cut or padded to a's length, or unrelated; fixed
// seed.
std::vector<Workload> workloads() {
  velmora_test::Gen gen(42);
  auto related = [&gen](std::size_t n, double rate) {
    Pair p{gen.text("ACGT", n), ""};
    p.b = gen.mutate(p.a, rate, "ACGT");
    p.b.resize(n, 'A');
    return p;
  };
  std::vector<Workload> w;
  Workload pairs{"150 x 150 pairs, 5%", {}, {2, -3, 5, 2}};
  for (int k = 0; k < 1000; ++k) pairs.pairs.push_back(related(150, 0.05));
  w.push_back(pairs);
  w.push_back({"1,000 x 1,000, 10%", {related(1000, 0.1)}, {2, -1, 3, 1}});
  w.push_back({"8,191 x 8,191 related, 10%", {related(8191, 0.1)}, {2, -1, 3, 1}});
  w.push_back({"8,191 x 8,191 unrelated", {{gen.text("ACGT", 8191), gen.text("ACGT", 8191)}},
               {2, -1, 3, 1}});
  return w;
}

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
using Checker = std::function<Checked(const Pair&, const velmora_cpu::SWParams&)>;

// Score of a path over the inputs (a gap of k costs open + (k - 1) extend);
// false when it leaves the strings or an = or X letter disagrees with the
// bytes.
bool rescore(const Pair& pair, const velmora_cpu::SWParams& p, const Checked& c, long* score) {
  const std::string& a = pair.a;
  const std::string& b = pair.b;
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

// A velmora record as a Checked (its M is an equal pair).
Checked velmora_checked(const velmora_cpu::SWResult& r) {
  Checked c;
  c.score = r.score;
  c.has_path = r.score > 0;
  c.start_a = r.start_i;
  c.start_b = r.start_j;
  for (char letter : r.cigar) {
    const char op = letter == 'M' ? '=' : letter;
    if (!c.runs.empty() && c.runs.back().first == op) {
      ++c.runs.back().second;
    } else {
      c.runs.push_back({op, 1});
    }
  }
  return c;
}

// parasail's gap of k positions costs open + (k - 1) * extend, as velmora's:
// the parameters pass unchanged. The matrix holds match / mismatch.
Checker parasail_checker(parasail_function_t* fn) {
  return [fn](const Pair& pair, const velmora_cpu::SWParams& p) {
    const std::string& a = pair.a;
    const std::string& b = pair.b;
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
Checked ssw_checked(const Pair& pair, const velmora_cpu::SWParams& p) {
  int8_t mat[16];
  dna_matrix(p, mat);
  const std::vector<uint8_t> qa = dna_codes(pair.a), rb = dna_codes(pair.b);
  s_profile* prof = ssw_init(reinterpret_cast<const int8_t*>(qa.data()),
                             static_cast<int32_t>(qa.size()), mat, 4, 2);
  s_align* r = ssw_align(prof, reinterpret_cast<const int8_t*>(rb.data()),
                         static_cast<int32_t>(rb.size()), static_cast<uint8_t>(p.gap_open),
                         static_cast<uint8_t>(p.gap_extend), 1, 0, 0,
                         std::max<int32_t>(15, static_cast<int32_t>(pair.a.size() / 2)));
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

// bwa's ksw_align: 16-bit striped, score and end cells; with KSW_XSTART also
// the start cells (a second, reverse pass). No path. Its gap of k positions
// costs gapo + k gape, so gapo = open - extend, gape = extend. a is the query.
const char kSettings[] =
    "Settings. parasail: parasail_matrix_create(\"ACGT\", match, mismatch), open = gap_open, "
    "extend = gap_extend, then parasail_result_get_cigar, matrix built in each call. SSW: "
    "ssw_init score size 2 (8 bits, widened to 16 when needed), ssw_align flag 1 (start and "
    "cigar), gapO = gap_open, gapE = gap_extend, mask length max(15, |a| / 2). bwa ksw_align: "
    "16-bit scores (xtra without KSW_XBYTE), 4-letter matrix of match / mismatch, gapo = "
    "gap_open - gap_extend, gape = gap_extend, query a, target b, query profile built in each "
    "call; \"end only\": xtra 0 (score and end cells), \"+start\": xtra KSW_XSTART (also the "
    "start cells). ksw returns no alignment, so only its score is checked.";

Checker ksw_checker(int xtra) {
  return [xtra](const Pair& pair, const velmora_cpu::SWParams& p) {
    int8_t mat[16];
    dna_matrix(p, mat);
    std::vector<uint8_t> qa = dna_codes(pair.a), tb = dna_codes(pair.b);
    const kswr_t r = ksw_align(static_cast<int>(qa.size()), qa.data(), static_cast<int>(tb.size()),
                               tb.data(), 4, mat, p.gap_open - p.gap_extend, p.gap_extend, xtra,
                               nullptr);
    Checked c;
    c.score = r.score;
    return c;
  };
}

// The peers: each timed through its checker (building the path's runs is
// part of reading the result) and checked with it.
std::vector<std::pair<std::string, Checker>> peers() {
  return {{"parasail sw_trace_scan_16", parasail_checker(parasail_sw_trace_scan_16)},
          {"parasail sw_trace_striped_16", parasail_checker(parasail_sw_trace_striped_16)},
          {"SSW ssw_align (path)", ssw_checked},
          {"ksw ksw_align (end only)", ksw_checker(0)},
          {"ksw ksw_align +start", ksw_checker(KSW_XSTART)}};
}

std::vector<Method> methods() {
  std::vector<Method> m = velmora_bench::registry_methods<velmora_cpu::SWResult, velmora_cpu::SWParams>(
      velmora_test::sw_rows(),
      [](const velmora_cpu::detail::SWVariant&, const Workload&) { return std::string(); });
  for (const auto& [name, check] : peers()) {
    m.push_back({name, [check = check](const Pair& pair, const velmora_cpu::SWParams& p) {
                   return long{check(pair, p).score};
                 }});
  }
  return m;
}

// Untimed, before the table: every row this CPU runs on the workloads it
// accepts, the dispatcher and every peer against the literal kernel's
// scores, and every path returned re-scored over its inputs.
void check_all(const std::vector<Workload>& ws) {
  std::vector<std::pair<std::string, Checker>> all;
  for (const auto& row : velmora_test::sw_rows()) {
    if (!row.available() || std::string(row.name) == "reference") continue;
    const auto align = row.align;
    const auto accepts = row.accepts;
    all.push_back({std::string("velmora ") + row.name,
                   [align, accepts](const Pair& pair, const velmora_cpu::SWParams& p) {
                     if (!accepts(pair.a, pair.b, p)) return Checked{-1, false, 0, 0, {}};
                     return velmora_checked(align(pair.a, pair.b, p, true));
                   }});
  }
  all.push_back({"velmora dispatch", [](const Pair& pair, const velmora_cpu::SWParams& p) {
                   return velmora_checked(velmora_cpu::align_sw(pair.a, pair.b, p, true));
                 }});
  for (const auto& peer : peers()) all.push_back(peer);
  for (const Workload& w : ws) {
    std::vector<int> literal;
    for (const Pair& pair : w.pairs) {
      literal.push_back(velmora_cpu::detail::reference::align_sw(pair.a, pair.b, w.setting, false).score);
    }
    for (const auto& [name, check] : all) {
      long score_diff = 0, paths = 0, rescore_fail = 0, declined = 0;
      for (std::size_t k = 0; k < w.pairs.size(); ++k) {
        const Checked c = check(w.pairs[k], w.setting);
        if (c.score < 0) {
          ++declined;
          continue;
        }
        score_diff += c.score == literal[k] ? 0 : 1;
        if (!c.has_path) continue;
        ++paths;
        long rescored = 0;
        if (!rescore(w.pairs[k], w.setting, c, &rescored) || rescored != c.score) {
          if (rescore_fail++ == 0) {
            std::printf("  first path that does not re-score: score %d, path from (%d, %d)",
                        c.score, c.start_a, c.start_b);
            for (std::size_t r = 0; r < c.runs.size() && r < 12; ++r) {
              std::printf(" %u%c", c.runs[r].second, c.runs[r].first);
            }
            std::printf("%s (%zu runs), re-scored %ld\n", c.runs.size() > 12 ? " ..." : "",
                        c.runs.size(), rescored);
          }
        }
      }
      if (declined > 0) continue;  // outside the row's bounds
      std::printf("check %s / %s: %ld of %zu scores equal to the literal kernel's; %ld of %ld "
                  "paths re-score to the reported score%s\n",
                  w.name.c_str(), name.c_str(), static_cast<long>(w.pairs.size()) - score_diff,
                  w.pairs.size(), paths - rescore_fail, paths,
                  score_diff || rescore_fail ? "  <--" : "");
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Workload> ws = workloads();
  if (!(argc == 4 && std::strcmp(argv[1], "--once") == 0)) {  // the table, not a child
    std::printf("Parameters (match, mismatch, gap_open, gap_extend):");
    for (const Workload& w : ws) {
      std::printf(" %s (%d, %d, %d, %d);", w.name.c_str(), w.setting.match, w.setting.mismatch,
                  w.setting.gap_open, w.setting.gap_extend);
    }
    std::printf("\n%s\n\n", kSettings);
    check_all(ws);
  }
  return velmora_bench::run(argc, argv, ws, methods(), {"parasail", "SSW", "ksw"});
}
