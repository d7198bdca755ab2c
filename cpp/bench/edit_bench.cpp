// Capped edit alignment with the path: every row of velmora's edit registry,
// its dispatcher and two peers on the same inputs, through the shared harness
// (harness.h says what each column measures). The peers: WFA2-lib (edit
// metric, end to end, whole alignment, no heuristic, max_alignment_score =
// smax, one aligner reused for every call) in its high-memory mode and in its
// BiWFA (ultralow-memory) mode, and edlib (global mode, k = smax, with path).
// Before the table, every method aligns every workload once with each
// alignment it returns re-scored against the inputs: the letters must consume
// both strings, agree with the bytes and cost the reported distance.
//   edit_bench [seconds per median]
#include <edlib.h>
#include <stdint.h>  // WFA2-lib's C headers need these included first
#include <stdio.h>
#include <time.h>
extern "C" {
#include "wavefront/wfa.h"
}

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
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
std::string oracle_skip(const velmora_cpu::detail::EditVariant& row, const Workload& w) {
  const bool literal = row.align == velmora_cpu::detail::reference::align_edit;
  const bool banded = row.align == velmora_cpu::detail::reference::align_edit_banded;
  if ((literal || banded) && hard_cases.count(w.name)) return "seconds per call";
  const Pair& p = w.pairs.front();
  const double bytes = 5.0 * (p.a.size() + 1.0) * (p.b.size() + 1.0);
  if (literal && bytes > 2e9) return std::to_string(static_cast<long>(bytes / 1e9)) + " GB matrix";
  return "";
}

// Set for one untimed pass of each method: every alignment is re-scored.
bool g_verify = false;
long g_verify_failures = 0;

// Walks an alignment over a pair: M (equal pair), X (differing pair), a byte
// of a only, a byte of b only. result() is its edit cost, or -1 when it does
// not consume both strings exactly or an M or X disagrees with the bytes.
struct Walk {
  const Pair& p;
  std::size_t pa = 0, pb = 0;
  long cost = 0;
  bool ok = true;
  void pair(bool equal_claimed) {
    if (pa >= p.a.size() || pb >= p.b.size() || (p.a[pa] == p.b[pb]) != equal_claimed) ok = false;
    if (!equal_claimed) ++cost;
    ++pa;
    ++pb;
  }
  void a_only() { ++pa, ++cost; }
  void b_only() { ++pb, ++cost; }
  long result() const { return ok && pa == p.a.size() && pb == p.b.size() ? cost : -1; }
};

void note_rescore(const char* method, const Pair& p, long distance, const Walk& walk) {
  if (walk.result() == distance) return;
  ++g_verify_failures;
  std::fprintf(stderr, "%s: alignment of a %zu x %zu pair re-scores to %ld, distance %ld\n",
               method, p.a.size(), p.b.size(), walk.result(), distance);
}

long edlib_run(const Pair& p, const int32_t& smax) {
  EdlibAlignResult r = edlibAlign(p.a.data(), static_cast<int>(p.a.size()), p.b.data(),
                                  static_cast<int>(p.b.size()),
                                  edlibNewAlignConfig(smax, EDLIB_MODE_NW, EDLIB_TASK_PATH,
                                                      nullptr, 0));
  const long d = r.editDistance;
  if (g_verify && d >= 0) {
    // 0 match, 1 insertion to the target (a byte of a), 2 deletion (of b), 3 mismatch.
    Walk walk{p};
    for (int k = 0; k < r.alignmentLength; ++k) {
      switch (r.alignment[k]) {
        case 0: walk.pair(true); break;
        case 3: walk.pair(false); break;
        case 1: walk.a_only(); break;
        default: walk.b_only(); break;
      }
    }
    note_rescore("edlib", p, d, walk);
  }
  edlibFreeAlignResult(r);
  return d;
}

// One WFA2-lib aligner per memory mode and smax, made on first use.
wavefront_aligner_t* wfa2_aligner(wavefront_memory_t mode, int32_t smax) {
  static std::map<std::pair<int, int32_t>, wavefront_aligner_t*> made;
  wavefront_aligner_t*& al = made[{static_cast<int>(mode), smax}];
  if (al == nullptr) {
    wavefront_aligner_attr_t attr = wavefront_aligner_attr_default;
    attr.distance_metric = edit;
    attr.alignment_scope = compute_alignment;
    attr.alignment_form.span = alignment_end2end;
    attr.memory_mode = mode;
    attr.heuristic.strategy = wf_heuristic_none;
    attr.system.max_alignment_score = smax;
    al = wavefront_aligner_new(&attr);
    if (al == nullptr) throw std::runtime_error("wavefront_aligner_new failed");
  }
  return al;
}

// The pattern is b, the text a (b runs along the rows, as in velmora). A
// distance above smax ends with a status other than success: -1.
Method wfa2_method(const char* name, wavefront_memory_t mode) {
  return {name, [name, mode](const Pair& p, const int32_t& smax) {
            wavefront_aligner_t* al = wfa2_aligner(mode, smax);
            wavefront_align(al, p.b.data(), static_cast<int>(p.b.size()), p.a.data(),
                            static_cast<int>(p.a.size()));
            if (al->align_status.status != WF_STATUS_SUCCESSFUL) return -1L;
            const long d = al->cigar->score;
            if (g_verify) {
              // I: a byte of the text (a) only; D: a byte of the pattern (b) only.
              Walk walk{p};
              const cigar_t* c = al->cigar;
              for (int k = c->begin_offset; k < c->end_offset; ++k) {
                switch (c->operations[k]) {
                  case 'M': walk.pair(true); break;
                  case 'X': walk.pair(false); break;
                  case 'I': walk.a_only(); break;
                  case 'D': walk.b_only(); break;
                  default: walk.ok = false;
                }
              }
              note_rescore(name, p, d, walk);
            }
            return d;
          }};
}

// velmora's rows with their op strings re-scored like the peers'.
using EditFn = std::function<velmora_cpu::EditResult(const Pair&, int32_t)>;
Method rescored(Method m, EditFn align) {
  const std::string name = m.name;
  m.align = [align, name](const Pair& p, const int32_t& smax) {
    const velmora_cpu::EditResult r = align(p, smax);
    if (g_verify && r.resolved) {
      Walk walk{p};
      for (char op : r.cigar) {
        switch (op) {
          case 'M': walk.pair(true); break;
          case 'X': walk.pair(false); break;
          case 'D': walk.a_only(); break;
          case 'I': walk.b_only(); break;
          default: walk.ok = false;
        }
      }
      note_rescore(name.c_str(), p, r.score, walk);
    }
    return long{r.score};
  };
  return m;
}

std::vector<Method> methods() {
  // registry_methods gives the rows this CPU runs, in table order, then the
  // dispatcher; each is timed through the same function it re-scores.
  const auto& table = velmora_test::edit_rows();
  std::vector<Method> m = velmora_bench::registry_methods<velmora_cpu::EditResult, int32_t>(
      table, oracle_skip);
  std::vector<EditFn> fns;
  for (const velmora_cpu::detail::EditVariant& row : table) {
    if (!row.available()) continue;
    const auto f = row.align;
    fns.push_back([f](const Pair& p, int32_t smax) { return f(p.a, p.b, smax, true); });
  }
  fns.push_back([&table](const Pair& p, int32_t smax) {
    return velmora_cpu::detail::dispatch(table, p.a, p.b, smax, true);
  });
  if (fns.size() != m.size()) throw std::logic_error("registry rows and methods out of step");
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = rescored(m[k], fns[k]);
  m.push_back(wfa2_method("WFA2 high", wavefront_memory_high));
  m.push_back(wfa2_method("WFA2 BiWFA", wavefront_memory_ultralow));
  m.push_back({"edlib", edlib_run});
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Workload> w = workloads();
  const std::vector<Method> m = methods();
  if (!(argc == 4 && std::string(argv[1]) == "--once")) {
    std::printf(
        "velmora: this build (g++ -O2, no -march; vector code chosen at run time).\n"
        "WFA2-lib: Debian's libwfa2 as shipped; edit metric, end to end, compute_alignment,\n"
        "  no heuristic, max_alignment_score = smax, aligner reused; \"high\" =\n"
        "  wavefront_memory_high, \"BiWFA\" = wavefront_memory_ultralow.\n"
        "edlib: Debian's libedlib; edlibAlign(EDLIB_MODE_NW, EDLIB_TASK_PATH, k = smax).\n");
    g_verify = true;
    for (const Workload& wl : w) {
      for (const Method& x : m) {
        if (x.skip(wl).empty()) velmora_bench::detail::one_pass(x, wl);
      }
    }
    g_verify = false;
    std::printf("Re-scored alignments: %s\n\n", g_verify_failures == 0
                                                      ? "all agree with the inputs and distances"
                                                      : "SOME DO NOT (see stderr)");
  }
  const int status = velmora_bench::run(argc, argv, w, m, {"WFA2 high", "WFA2 BiWFA", "edlib"});
  return g_verify_failures == 0 ? status : 1;
}
