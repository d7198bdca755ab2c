// Parameters at the ends of the 32-bit range (R's NA integer is INT32_MIN)
// and values whose sums leave it, on long inputs. Every row that accepts them
// must agree with the reference field by field, the reference must repeat
// itself exactly, and under the sanitizer build nothing may be undefined
// behaviour.
#include <gtest/gtest.h>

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
