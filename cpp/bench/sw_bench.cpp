// Local alignment with traceback: every row of velmora's local registry, its
// dispatcher, parasail and SSW on the same inputs, through the shared
// harness (harness.h says what each column measures).
//   sw_bench [seconds per median]
#include <parasail.h>
#include <ssw.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

// parasail's gap of k positions costs open + (k - 1) * extend, as velmora's:
// the parameters pass unchanged. The matrix holds match / mismatch.
Method::Align parasail_aligner(parasail_function_t* fn) {
  return [fn](const Pair& pair, const velmora_cpu::SWParams& p) -> long {
    const std::string& a = pair.a;
    const std::string& b = pair.b;
    parasail_matrix_t* matrix = parasail_matrix_create("ACGT", p.match, p.mismatch);
    parasail_result_t* r = fn(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), p.gap_open, p.gap_extend, matrix);
    parasail_cigar_t* cigar = parasail_result_get_cigar(
        r, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), matrix);
    const int score = r->score;
    parasail_cigar_free(cigar);
    parasail_result_free(r);
    parasail_matrix_free(matrix);
    return score;
  };
}

// SSW's gap of k positions also costs gapO + (k - 1) * gapE. Flag 1 asks for
// the start and the cigar; score size 2 lets it widen from 8 to 16 bits.
long ssw_run(const Pair& pair, const velmora_cpu::SWParams& p) {
  const std::string& a = pair.a;
  const std::string& b = pair.b;
  auto code = [](const std::string& s) {
    std::vector<int8_t> out(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      out[i] = static_cast<int8_t>(s[i] == 'A' ? 0 : s[i] == 'C' ? 1 : s[i] == 'G' ? 2 : 3);
    }
    return out;
  };
  int8_t mat[16];
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) mat[x * 4 + y] = static_cast<int8_t>(x == y ? p.match : p.mismatch);
  }
  const std::vector<int8_t> qa = code(a), rb = code(b);
  s_profile* prof = ssw_init(qa.data(), static_cast<int32_t>(qa.size()), mat, 4, 2);
  s_align* r = ssw_align(prof, rb.data(), static_cast<int32_t>(rb.size()),
                         static_cast<uint8_t>(p.gap_open), static_cast<uint8_t>(p.gap_extend), 1, 0,
                         0, std::max<int32_t>(15, static_cast<int32_t>(a.size() / 2)));
  const int score = r->score1;
  align_destroy(r);
  init_destroy(prof);
  return score;
}

std::vector<Method> methods() {
  std::vector<Method> m = velmora_bench::registry_methods<velmora_cpu::SWResult, velmora_cpu::SWParams>(
      velmora_cpu::sw_variants(),
      [](const velmora_cpu::SWVariant&, const Workload&) { return std::string(); });
  m.push_back({"parasail sw_trace_scan_16", parasail_aligner(parasail_sw_trace_scan_16)});
  m.push_back({"parasail sw_trace_striped_16", parasail_aligner(parasail_sw_trace_striped_16)});
  m.push_back({"SSW ssw_align (path)", ssw_run});
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  return velmora_bench::run(argc, argv, workloads(), methods(), {"parasail", "SSW"});
}
