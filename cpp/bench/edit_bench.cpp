// Capped edit alignment with the path: every row of velmora's edit registry,
// its dispatcher and edlib (global mode, k = smax, with path) on the same
// inputs, through the shared harness (harness.h says what each column
// measures).
//   edit_bench [seconds per median]
#include <edlib.h>

#include <set>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using velmora_bench::Pair;
using Workload = velmora_bench::Workload<int32_t>;
using Method = velmora_bench::Method<int32_t>;

// count pairs of random DNA of length n, b from a at `rate` substitutions,
// insertions and deletions; fixed seed.
Workload related(velmora_test::Gen& gen, const char* name, std::size_t n, double rate,
                 int32_t smax, std::size_t count) {
  Workload w{name, {}, smax};
  for (std::size_t k = 0; k < count; ++k) {
    Pair p;
    p.a = gen.text("ACGT", n);
    p.b = gen.mutate(p.a, rate, "ACGT");
    w.pairs.push_back(std::move(p));
  }
  return w;
}

// The wavefront kernel's hard cases: an unresolved pair, all ties, and a
// periodic string whose diagonals all match far. The banded and literal
// oracles would take seconds each on them.
std::set<std::string> hard_cases;

std::vector<Workload> workloads() {
  velmora_test::Gen gen(42);
  const int32_t top = velmora_cpu::kEditMaxSmax;
  std::vector<Workload> w;
  w.push_back(related(gen, "150 x 150 pairs, 2%, smax 20", 150, 0.02, 20, 1000));
  w.push_back(related(gen, "1,000, 5%, smax 100", 1000, 0.05, 100, 1));
  w.push_back(w.back());
  w.back().name = "1,000, 5%, smax 511";
  w.back().setting = top;
  w.push_back(related(gen, "10,000, 1%, smax 511", 10000, 0.01, top, 1));
  w.push_back(related(gen, "100,000, 0.2%, smax 511", 100000, 0.002, top, 1));
  w.push_back(related(gen, "1,000,000, 0.05%, smax 511", 1000000, 0.0005, top, 1));
  auto hard = [&](const char* name, std::string a, std::string b) {
    w.push_back({name, {{std::move(a), std::move(b)}}, top});
    hard_cases.insert(name);
  };
  hard("1,000,000 unrelated, smax 511", gen.text("ACGT", 1000000), gen.text("ACGT", 1000000));
  hard("A x 1,000,000 vs A x 999,700, smax 511", std::string(1000000, 'A'),
       std::string(999700, 'A'));
  std::string periodic;
  for (int k = 0; k < 500000; ++k) periodic += "AC";
  std::string substituted = periodic;
  for (int k = 0; k < 480; ++k) substituted[gen.uniform(0, periodic.size() - 1)] = 'G';
  hard("(AC) x 500,000, 480 substitutions, smax 511", periodic, substituted);
  return w;
}

// The literal kernel holds 5 bytes a cell of the full matrix.
std::string oracle_skip(const velmora_cpu::EditVariant& row, const Workload& w) {
  const bool literal = row.align == velmora_cpu::reference::align_edit;
  const bool banded = row.align == velmora_cpu::reference::align_edit_banded;
  if ((literal || banded) && hard_cases.count(w.name)) return "seconds per call";
  const Pair& p = w.pairs.front();
  const double bytes = 5.0 * (p.a.size() + 1.0) * (p.b.size() + 1.0);
  if (literal && bytes > 2e9) return std::to_string(static_cast<long>(bytes / 1e9)) + " GB matrix";
  return "";
}

long edlib_run(const Pair& p, const int32_t& smax) {
  EdlibAlignResult r = edlibAlign(p.a.data(), static_cast<int>(p.a.size()), p.b.data(),
                                  static_cast<int>(p.b.size()),
                                  edlibNewAlignConfig(smax, EDLIB_MODE_NW, EDLIB_TASK_PATH,
                                                      nullptr, 0));
  const long d = r.editDistance;
  edlibFreeAlignResult(r);
  return d;
}

std::vector<Method> methods() {
  std::vector<Method> m = velmora_bench::registry_methods<velmora_cpu::EditResult, int32_t>(
      velmora_cpu::edit_variants(), oracle_skip);
  m.push_back({"edlib", edlib_run});
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Workload> w = workloads();
  return velmora_bench::run(argc, argv, w, methods(), {"edlib"});
}
