// Parameters at the ends of the 32-bit range (R's NA integer is INT32_MIN)
// and values whose sums leave it, on long inputs. Every row that accepts them
// must agree with the reference field by field, the reference must repeat
// itself exactly, and under the sanitizer build nothing may be undefined
// behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "variants.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::kEditMaxSmax;
using velmora_cpu::SWParams;
using velmora_cpu::SWResult;
using velmora_test::EditInput;
using velmora_test::SWInput;

constexpr int32_t kExtremes[] = {INT32_MIN,       INT32_MIN + 1, -(1 << 30) - 1, -1000000007,
                                 -1,              0,             1 << 30,        1000000007,
                                 INT32_MAX - 1,   INT32_MAX};

// The literal local fill in 64 bits: the true best score, and whether any
// value it forms leaves the 32-bit range (where the kernels' arithmetic wraps).
struct ExactFill {
  int64_t best = 0;
  bool in_range = true;
};

ExactFill exact_fill(const std::string& a, const std::string& b, const SWParams& p) {
  ExactFill out;
  const std::size_t m = b.size();
  std::vector<int64_t> h(m + 1, 0), f(m + 1, 0);
  auto note = [&out](int64_t x) {
    if (x < INT32_MIN || x > INT32_MAX) out.in_range = false;
    return x;
  };
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int64_t diag = 0, left = 0, e = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      const int64_t s = a[i - 1] == b[j - 1] ? p.match : p.mismatch;
      e = std::max(note(e - p.gap_extend), note(left - p.gap_open));
      f[j] = std::max(note(f[j] - p.gap_extend), note(h[j] - p.gap_open));
      const int64_t cell = std::max({int64_t{0}, e, f[j], note(diag + s)});
      diag = h[j];
      h[j] = left = cell;
      out.best = std::max(out.best, cell);
    }
  }
  return out;
}

// Against the reference, which must itself give the same record twice.
template <class Rows>
class Extreme : public Rows {
 protected:
  typename Rows::Record check_against_reference(const typename Rows::Input& in) {
    const typename Rows::Record want = velmora_test::reference(in);
    EXPECT_EQ(want, velmora_test::reference(in)) << "reference repeated";
    this->check(in, want);
    return want;
  }
};

using ExtremeEdit = Extreme<velmora_test::EditRows>;
INSTANTIATE_TEST_SUITE_P(Registry, ExtremeEdit, ::testing::ValuesIn(velmora_test::edit_rows()),
                         velmora_test::RowName());

class ExtremeSW : public Extreme<velmora_test::SWRows> {
 protected:
  void check_coherent(const SWInput& in) {
    const SWResult want = check_against_reference(in);
    // Whatever the arithmetic did, the record stays internally coherent.
    EXPECT_TRUE(want.resolved);
    EXPECT_GE(want.score, 0);
    if (want.score > 0) {
      EXPECT_LE(0, want.start_i);
      EXPECT_LE(want.start_i, want.end_i + 1);
      EXPECT_LT(want.end_i, static_cast<int32_t>(in.a.size()));
      EXPECT_LE(0, want.start_j);
      EXPECT_LE(want.start_j, want.end_j + 1);
      EXPECT_LT(want.end_j, static_cast<int32_t>(in.b.size()));
      EXPECT_EQ(want.wellformed_ok, in.return_cigar);
    }
    // Where nothing leaves 32 bits the score is the true one; the self-check
    // holds only then, and never on a score that wrapped.
    const ExactFill exact = exact_fill(in.a, in.b, in.params);
    if (exact.in_range) {
      EXPECT_EQ(want.score, exact.best);
    }
    if (want.rescore_ok) {
      EXPECT_TRUE(exact.in_range);
      EXPECT_EQ(want.score, exact.best);
    }
  }
};
INSTANTIATE_TEST_SUITE_P(Registry, ExtremeSW, ::testing::ValuesIn(velmora_test::sw_rows()),
                         velmora_test::RowName());

TEST_P(ExtremeEdit, SmaxOutsideRangeOnLongInputs) {
  // Refused before anything is allocated, so even inputs whose matrix could
  // never be held come back at once with the initial record.
  const std::string a(1000000, 'A'), b(999999, 'C');
  const int32_t refused[] = {INT32_MIN, INT32_MIN + 1, -1000000007, -1, kEditMaxSmax + 1, 1 << 30,
                             INT32_MAX};
  for (int32_t smax : refused) {
    for (bool cigar : {true, false}) {
      check({a, b, smax, cigar}, EditResult{});
      EXPECT_EQ(EditResult{}, velmora_cpu::align_edit(a, b, smax, cigar));
    }
  }
}

TEST_P(ExtremeEdit, EndsOfSmaxRangeOnLongInputs) {
  velmora_test::Gen gen(511);
  const std::string a = gen.text("ACGT", 1000);
  const std::string near = gen.mutate(a, 0.2, "ACGT");
  const std::string far = gen.text("ACGT", 900);
  const std::string same(1200, 'G');
  for (int32_t smax : {0, kEditMaxSmax}) {
    for (bool cigar : {true, false}) {
      check_against_reference({a, near, smax, cigar});
      check_against_reference({a, far, smax, cigar});
      check_against_reference({same, same, smax, cigar});
      check_against_reference({same, "", smax, cigar});
    }
  }
}

TEST_P(ExtremeSW, EachParameterAtTheEnds) {
  velmora_test::Gen gen(2147483647u);
  const std::string a = gen.text("ACGT", 300);
  const std::string b = gen.mutate(a, 0.1, "ACGT");
  const std::string bytes = gen.text(velmora_test::all_bytes(), 150);
  const std::string run_a(260, 'A'), run_b(240, 'A');
  const SWParams base{2, -1, 3, 1};
  for (int field = 0; field < 4; ++field) {
    for (int32_t value : kExtremes) {
      SWParams p = base;
      int32_t* slots[] = {&p.match, &p.mismatch, &p.gap_open, &p.gap_extend};
      *slots[field] = value;
      for (bool cigar : {true, false}) {
        check_coherent({a, b, p, cigar});
        check_coherent({run_a, run_b, p, cigar});
        check_coherent({bytes, a, p, cigar});
      }
    }
  }
  skip_if_none_ran();
}

TEST_P(ExtremeSW, SelfCheckFailsWhereTheFillLeaves32Bits) {
  constexpr int32_t kMax = INT32_MAX;
  struct Case {
    std::string a, b;
    SWParams p;
    bool rescore_ok;
  };
  const std::string run31(31, 'A'), run32(32, 'A');
  // Pairs on both sides of the limit: the last in range is checked, the
  // first past it (a wrapped best score, or E and F of a gap bonus) is not.
  const Case cases[] = {
      {"A", "A", {kMax, -1, 3, 1}, true},
      {"AA", "AA", {kMax, -1, 3, 1}, false},
      {"ACG", "ACG", {1 << 29, -1, 3, 1}, true},
      {"ACGT", "ACGT", {1 << 29, -1, 3, 1}, false},
      {run31, run31, {1 << 26, -1, 3, 1}, true},
      {run32, run32, {1 << 26, -1, 3, 1}, false},
      {"ACGTACGT", "ACGTACGT", {2, -1, -kMax, 1}, false},
      {"ACGTACGT", "ACGTACGT", {2, -1, INT32_MIN, 1}, false},
      {"ACGTACGT", "ACGTACGT", {2, -1, 3, -kMax}, false},
      {"ACGTACGT", "TTTTTTTT", {kMax, INT32_MIN, kMax, kMax}, false},
  };
  for (const Case& c : cases) {
    const SWInput in{c.a, c.b, c.p, true};
    check_coherent(in);
    EXPECT_EQ(velmora_test::reference(in).rescore_ok, c.rescore_ok)
        << ::testing::PrintToString(in);
  }
  skip_if_none_ran();
}

TEST_P(ExtremeSW, AllParametersExtremeTogether) {
  velmora_test::Gen gen(31);
  const std::string a = gen.text("ACGT", 350);
  const std::string b = gen.mutate(a, 0.1, "ACGT");
  const std::string run(300, 'C');
  std::vector<SWParams> sets = {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                                {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                                {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                                {1 << 30, -(1 << 30), -(1 << 30), -(1 << 30)}};
  auto any = [&] { return kExtremes[gen.uniform(0, std::size(kExtremes) - 1)]; };
  for (int k = 0; k < 16; ++k) sets.push_back({any(), any(), any(), any()});
  for (const SWParams& p : sets) {
    check_coherent({a, b, p, true});
    check_coherent({run, run, p, true});
    check_coherent({a, run, p, false});
  }
  skip_if_none_ran();
}

}  // namespace
