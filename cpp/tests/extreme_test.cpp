// Parameters at the ends of the 32-bit range (R's NA integer is INT32_MIN)
// and values whose sums leave it, on long inputs. Every variant and the
// dispatcher must agree with the reference field by field, the reference
// must repeat itself exactly, and under the sanitizer build nothing may be
// undefined behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "records.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::SWParams;
using velmora_cpu::SWResult;

constexpr int32_t kExtremes[] = {INT32_MIN,       INT32_MIN + 1, -(1 << 30) - 1, -1000000007,
                                 -1,              0,             1 << 30,        1000000007,
                                 INT32_MAX - 1,   INT32_MAX};

// Runs the dispatcher and every available variant on one input and checks
// each against the reference, which must itself give the same record twice.
template <typename Record, typename Variant, typename... Args>
Record expect_variants_agree(Record (*reference)(const std::string&, const std::string&, Args...),
                             Record (*dispatcher)(const std::string&, const std::string&, Args...),
                             const std::vector<Variant>& variants, const std::string& a,
                             const std::string& b, Args... args) {
  const Record want = reference(a, b, args...);
  EXPECT_TRUE(velmora_test::same_record(want, reference(a, b, args...))) << "reference repeated";
  EXPECT_TRUE(velmora_test::same_record(want, dispatcher(a, b, args...))) << "dispatcher";
  for (const Variant& v : variants) {
    if (v.available()) {
      EXPECT_TRUE(velmora_test::same_record(want, v.align(a, b, args...))) << v.name;
    }
  }
  return want;
}

void expect_all_agree(const std::string& a, const std::string& b, int32_t smax, bool cigar) {
  expect_variants_agree(velmora_cpu::reference::align_edit, velmora_cpu::align_edit,
                        velmora_cpu::edit_variants(), a, b, smax, cigar);
}

void expect_all_agree(const std::string& a, const std::string& b, SWParams p, bool cigar) {
  const SWResult want = expect_variants_agree(velmora_cpu::reference::align_sw, velmora_cpu::align_sw,
                                              velmora_cpu::sw_variants(), a, b, p, cigar);
  // Whatever the arithmetic did, the record stays internally coherent.
  EXPECT_TRUE(want.resolved);
  EXPECT_GE(want.score, 0);
  if (want.score > 0) {
    EXPECT_LE(0, want.start_i);
    EXPECT_LE(want.start_i, want.end_i + 1);
    EXPECT_LT(want.end_i, static_cast<int32_t>(a.size()));
    EXPECT_LE(0, want.start_j);
    EXPECT_LE(want.start_j, want.end_j + 1);
    EXPECT_LT(want.end_j, static_cast<int32_t>(b.size()));
    EXPECT_EQ(want.wellformed_ok, cigar);
  }
}

std::string describe(const SWParams& p) {
  return std::to_string(p.match) + "," + std::to_string(p.mismatch) + "," +
         std::to_string(p.gap_open) + "," + std::to_string(p.gap_extend);
}

TEST(ExtremeParameters, EditSmaxOutsideRangeOnLongInputs) {
  // Refused before anything is allocated, so even inputs whose matrix could
  // never be held come back at once with the initial record.
  const std::string a(1000000, 'A'), b(999999, 'C');
  const int32_t refused[] = {INT32_MIN, INT32_MIN + 1, -1000000007, -1, 512, 1 << 30, INT32_MAX};
  for (int32_t smax : refused) {
    SCOPED_TRACE("smax " + std::to_string(smax));
    for (bool cigar : {true, false}) {
      const EditResult initial;
      EXPECT_TRUE(velmora_test::same_record(initial, velmora_cpu::align_edit(a, b, smax, cigar)));
      for (const auto& v : velmora_cpu::edit_variants()) {
        if (v.available()) {
          EXPECT_TRUE(velmora_test::same_record(initial, v.align(a, b, smax, cigar))) << v.name;
        }
      }
    }
  }
}

TEST(ExtremeParameters, EditEndsOfSmaxRangeOnLongInputs) {
  std::mt19937 rng(511);
  const std::string a = velmora_test::random_bytes(rng, 1000, "ACGT");
  const std::string near = velmora_test::mutate(rng, a, 200);
  const std::string far = velmora_test::random_bytes(rng, 900, "ACGT");
  const std::string same(1200, 'G');
  for (int32_t smax : {0, 511}) {
    SCOPED_TRACE("smax " + std::to_string(smax));
    for (bool cigar : {true, false}) {
      expect_all_agree(a, near, smax, cigar);
      expect_all_agree(a, far, smax, cigar);
      expect_all_agree(same, same, smax, cigar);
      expect_all_agree(same, "", smax, cigar);
    }
  }
}

TEST(ExtremeParameters, LocalEachParameterAtTheEnds) {
  std::mt19937 rng(2147483647u);
  const std::string a = velmora_test::random_bytes(rng, 300, "ACGT");
  const std::string b = velmora_test::mutate(rng, a, 25);
  const std::string bytes = velmora_test::random_bytes(rng, 150, "");
  const std::string run_a(260, 'A'), run_b(240, 'A');
  const SWParams base{2, -1, 3, 1};
  for (int field = 0; field < 4; ++field) {
    for (int32_t value : kExtremes) {
      SWParams p = base;
      int32_t* slots[] = {&p.match, &p.mismatch, &p.gap_open, &p.gap_extend};
      *slots[field] = value;
      SCOPED_TRACE("params " + describe(p));
      for (bool cigar : {true, false}) {
        expect_all_agree(a, b, p, cigar);
        expect_all_agree(run_a, run_b, p, cigar);
        expect_all_agree(bytes, a, p, cigar);
      }
    }
  }
}

TEST(ExtremeParameters, LocalAllParametersExtremeTogether) {
  std::mt19937 rng(31);
  const std::string a = velmora_test::random_bytes(rng, 350, "ACGT");
  const std::string b = velmora_test::mutate(rng, a, 35);
  const std::string run(300, 'C');
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kExtremes) - 1);
  std::vector<SWParams> sets = {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
                                {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                                {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
                                {1 << 30, -(1 << 30), -(1 << 30), -(1 << 30)}};
  for (int k = 0; k < 16; ++k) {
    sets.push_back({kExtremes[pick(rng)], kExtremes[pick(rng)], kExtremes[pick(rng)],
                    kExtremes[pick(rng)]});
  }
  for (const SWParams& p : sets) {
    SCOPED_TRACE("params " + describe(p));
    expect_all_agree(a, b, p, true);
    expect_all_agree(run, run, p, true);
    expect_all_agree(a, run, p, false);
  }
}

}  // namespace
