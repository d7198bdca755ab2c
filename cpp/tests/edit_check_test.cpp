// The run-at-a-time self-checks of edit op strings against the letter-at-a-time
// one, on valid and corrupted op strings: every instance this CPU can run,
// called directly, flag by flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inputs.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::detail::CigarCheck;
using velmora_test::Gen;

struct Checker {
  const char* name;
  CigarCheck (*check)(const std::string&, const std::string&, int32_t, const std::string&);
};

std::vector<Checker> checkers() {
  std::vector<Checker> out = {{"dispatch", velmora_cpu::detail::check_edit_cigar},
                              {"portable", velmora_cpu::detail::check_edit_cigar_portable}};
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  if (velmora_cpu::detail::cpu_has(velmora_cpu::detail::Isa::kAvx2)) out.push_back({"avx2", velmora_cpu::detail::check_edit_cigar_avx2});
  if (velmora_cpu::detail::cpu_has(velmora_cpu::detail::Isa::kAvx512bw)) out.push_back({"avx512", velmora_cpu::detail::check_edit_cigar_avx512});
#endif
  return out;
}

// Compares every checker with the bytewise walk; false on the first difference.
bool agree(const std::string& a, const std::string& b, int32_t score, const std::string& ops) {
  const CigarCheck want = velmora_cpu::detail::check_edit_cigar_bytewise(a, b, score, ops);
  for (const Checker& c : checkers()) {
    const CigarCheck got = c.check(a, b, score, ops);
    if (got.rescore_ok != want.rescore_ok || got.wellformed_ok != want.wellformed_ok) {
      ADD_FAILURE() << c.name << ": n=" << a.size() << " m=" << b.size() << " score=" << score
                    << " ops(" << ops.size() << ")=" << ops.substr(0, 200) << "\n  want "
                    << want.rescore_ok << want.wellformed_ok << " got " << got.rescore_ok
                    << got.wellformed_ok;
      return false;
    }
  }
  return true;
}

// A run of `len` copies of `letter` (M mostly), with a length around the
// word and vector widths when asked.
std::string run_of(Gen& gen, char letter) {
  static const std::size_t widths[] = {8, 32, 64};
  std::size_t len = gen.uniform(0, 1) ? widths[gen.uniform(0, 2)] * gen.uniform(1, 3) : gen.uniform(0, 100);
  len = len + gen.uniform(0, 2) - 1;
  if (len > 1000) len = 0;
  return std::string(len, letter);
}

// A valid op string, then a few edits: a letter changed (to any of M, X, I,
// D or a stray byte), removed, added or a run of M put in; or the end cut off
// or extended by M (overruns).
std::string corrupt(Gen& gen, std::string ops) {
  static const char letters[] = {'M', 'X', 'I', 'D', 'Z', '\0', 'm'};
  for (std::size_t e = gen.uniform(0, 3); e > 0; --e) {
    const std::size_t at = gen.uniform(0, ops.size());
    switch (gen.uniform(0, 5)) {
      case 0:
        if (at < ops.size()) ops[at] = letters[gen.uniform(0, 6)];
        break;
      case 1:
        if (at < ops.size()) ops.erase(at, 1);
        break;
      case 2: ops.insert(at, 1, letters[gen.uniform(0, 6)]); break;
      case 3: ops.insert(at, run_of(gen, 'M')); break;
      case 4: ops.resize(at); break;
      default: ops += run_of(gen, 'M');
    }
  }
  return ops;
}

TEST(EditCheck, CorruptedOpStringsGiveTheBytewiseFlags) {
  Gen gen(404);
  for (int c = 0; c < 30000; ++c) {
    const velmora_test::EditInput in = gen.edit_input();
    const velmora_cpu::EditResult r = velmora_cpu::align_edit(in.a, in.b, 511, true);
    std::string ops = r.cigar;
    int32_t score = r.score;
    if (!r.resolved) {  // no alignment: made-up letters with long M runs
      score = static_cast<int32_t>(gen.uniform(0, 600));
      for (std::size_t k = gen.uniform(0, 8); k > 0; --k) {
        ops += run_of(gen, 'M');
        ops.push_back("XID"[gen.uniform(0, 2)]);
      }
    }
    const bool valid = gen.uniform(0, 3) == 0;
    if (!valid) ops = corrupt(gen, ops);
    if (gen.uniform(0, 3) == 0) score += static_cast<int32_t>(gen.uniform(0, 2)) - 1;
    if (!agree(in.a, in.b, score, ops)) {
      ADD_FAILURE() << "case " << c;
      return;
    }
  }
}

// Long M runs of every length around the widths, over strings that agree
// except at chosen places (near the ends of the runs), ending at or past the
// end of a or b.
TEST(EditCheck, RunsAroundTheWidths) {
  Gen gen(9);
  for (std::size_t len = 0; len <= 200; ++len) {
    const std::string a = gen.text("ACGT", len);
    for (int variant = 0; variant < 6; ++variant) {
      std::string b = a;
      if (variant >= 1 && len > 0) {
        // One differing byte at the start, the end, or a width boundary.
        const std::size_t spots[] = {0, len - 1, 7, 31, 63, 64};
        const std::size_t at = spots[variant - 1];
        if (at < len) b[at] = 'x';
      }
      for (int extra = -1; extra <= 1; ++extra) {
        if (len == 0 && extra < 0) continue;
        const std::string ops(static_cast<std::size_t>(static_cast<long>(len) + extra), 'M');
        const int32_t cost = a == b ? 0 : 1;
        if (!agree(a, b, cost, ops) || !agree(a, b.substr(0, len / 2), cost, ops) ||
            !agree(a, b, cost, ops.substr(0, ops.size() / 2) + "X" + ops.substr(ops.size() / 2)))
          return;
      }
    }
  }
}

}  // namespace
