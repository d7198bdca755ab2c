// The public local kernel and its reference on the hand-checked table, the
// cell limit, and the self-check of op strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cases.h"
#include "records.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::SWParams;
using velmora_cpu::SWResult;

// Without return_cigar the record keeps score and coordinates but has no op
// string and no self-check.
SWResult without_cigar(SWResult r) {
  r.cigar.clear();
  r.rescore_ok = r.wellformed_ok = false;
  return r;
}

TEST(AlignSw, WorkedExamples) {
  for (const velmora_test::SWCase& c : velmora_test::sw_cases()) {
    const velmora_test::SWInput& in = c.in;
    SCOPED_TRACE(::testing::PrintToString(in));
    for (bool with_cigar : {true, false}) {
      const SWResult want = with_cigar ? c.want : without_cigar(c.want);
      EXPECT_EQ(want, velmora_cpu::detail::reference::align_sw(in.a, in.b, in.params, with_cigar));
      EXPECT_EQ(want, velmora_cpu::align_sw(in.a, in.b, in.params, with_cigar));
    }
  }
}

TEST(AlignSw, EmptySequenceResolvesWithoutConsultingCellLimit) {
  const std::string huge(70000000, 'A');
  for (auto [a, b] : {std::pair<std::string, std::string>{"", ""}, {"", "ACGT"}, {"ACGT", ""}}) {
    const SWResult r = velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true);
    EXPECT_EQ(r.score, 0);
    EXPECT_TRUE(r.resolved);
    EXPECT_FALSE(r.too_large);
    EXPECT_EQ(r.start_i, -1);
    EXPECT_EQ(r.cigar, "");
    EXPECT_FALSE(r.rescore_ok || r.wellformed_ok);
  }
  const SWResult r = velmora_cpu::align_sw("", huge, {2, -1, 3, 1}, true);
  EXPECT_TRUE(r.resolved);
  EXPECT_FALSE(r.too_large);
  EXPECT_EQ(r.score, 0);
}

TEST(AlignSw, RefusesAboveCellLimit) {
  static_assert(velmora_cpu::kSwCellLimit == int64_t{8192} * 8192,
                "the shapes below lie just above the cell limit");
  struct Shape {
    std::size_t n, m;
  };
  for (Shape s : {Shape{8191, 8192}, Shape{8192, 8191}, Shape{65536, 65536}, Shape{1, 33554432},
                  Shape{33554432, 1}}) {
    SCOPED_TRACE(std::to_string(s.n) + " x " + std::to_string(s.m));
    const std::string a(s.n, 'A'), b(s.m, 'A');
    for (const SWResult& r : {velmora_cpu::detail::reference::align_sw(a, b, {2, -1, 3, 1}, true),
                              velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true)}) {
      EXPECT_TRUE(r.too_large);
      EXPECT_FALSE(r.resolved);
      EXPECT_EQ(r.score, -1);
      EXPECT_EQ(r.start_i, -1);
      EXPECT_EQ(r.end_j, -1);
      EXPECT_EQ(r.cigar, "");
      EXPECT_FALSE(r.rescore_ok || r.wellformed_ok);
    }
  }
}

TEST(AlignSw, ComputesExactlyAtCellLimit) {
  const std::string a(1, 'C');
  std::string b(33554431, 'A');
  b[20000000] = 'C';
  const SWResult r = velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true);
  EXPECT_FALSE(r.too_large);
  EXPECT_EQ(r.score, 2);
  EXPECT_EQ(r.start_j, 20000000);
  EXPECT_EQ(r.cigar, "M");
  EXPECT_TRUE(r.rescore_ok && r.wellformed_ok);
}

// Self-check rules on op strings the traceback would not produce.
TEST(AlignSw, SelfCheckOfForeignOpStrings) {
  const SWParams p{2, -1, 3, 1};
  struct Row {
    const char* ops;
    int32_t score;
    bool rescore_ok;
    bool wellformed_ok;
  };
  // a = ACGT, b = AGT aligned from (0,0) to (3,2).
  const Row rows[] = {
      {"MIMM", 3, true, true},    // 2 - 3 + 2 + 2
      {"MIMM", 4, false, true},   // wrong score
      {"MDMM", 3, false, false},  // after the D, the last pair runs past b's end
      {"XIMM", 0, false, false},  // X over equal bytes
      {"MIIM", -3, true, false},  // one gap of 2 costs 3 + 1; then M pairs T with G
      {"MIMMM", 3, true, false},  // pair past the ends fails; sum so far 3
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ops);
    const velmora_cpu::detail::CigarCheck check =
        velmora_cpu::detail::check_sw_cigar("ACGT", "AGT", p, r.score, 0, 0, 3, 2, r.ops);
    EXPECT_EQ(check.rescore_ok, r.rescore_ok);
    EXPECT_EQ(check.wellformed_ok, r.wellformed_ok);
  }
}

}  // namespace
