/*
 * Tests the local aligner on small hand-checked cases, empty inputs, the grid-size limit and
 * extreme scoring parameters. Most tests run both `reference::align_sw` and the dispatched
 * `align_sw` and expect identical records. `check_sw_ops` is tested on its own with op strings
 * written by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cases.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::SWParams;
using velmora_cpu::SWResult;
using velmora_test::SwCase;

// Label for SCOPED_TRACE, so a failing case names its sequences and its four scores.
std::string describe(const SwCase& c) {
  return c.a + "/" + c.b + " params " + std::to_string(c.params.match) + "," +
         std::to_string(c.params.mismatch) + "," + std::to_string(c.params.gap_open) + "," +
         std::to_string(c.params.gap_extend);
}

// With `with_cigar` false, the record must carry an empty cigar and both checks false, even when
// the case's own checks are true.
void expect_record(const SwCase& c, const SWResult& r, bool with_cigar) {
  EXPECT_EQ(r.score, c.score);
  EXPECT_TRUE(r.resolved);
  EXPECT_FALSE(r.too_large);
  EXPECT_EQ(r.start_i, c.start_i);
  EXPECT_EQ(r.start_j, c.start_j);
  EXPECT_EQ(r.end_i, c.end_i);
  EXPECT_EQ(r.end_j, c.end_j);
  EXPECT_EQ(r.cigar, with_cigar ? c.cigar : "");
  EXPECT_EQ(r.rescore_ok, with_cigar && c.rescore_ok);
  EXPECT_EQ(r.wellformed_ok, with_cigar && c.wellformed_ok);
}

TEST(AlignSw, WorkedExamples) {
  for (const SwCase& c : velmora_test::sw_cases()) {
    SCOPED_TRACE(describe(c));
    // Each case runs with and without a cigar, so coordinates and score must not depend on the
    // traceback.
    for (bool with_cigar : {true, false}) {
      expect_record(c, velmora_cpu::reference::align_sw(c.a, c.b, c.params, with_cigar),
                    with_cigar);
      expect_record(c, velmora_cpu::align_sw(c.a, c.b, c.params, with_cigar), with_cigar);
    }
  }
}

TEST(AlignSw, EmptySequenceResolvesWithoutConsultingCellLimit) {
  // (0+1)*(70000000+1) cells is far above the limit tested below, so a resolved result shows the
  // empty check comes first.
  const std::string huge(70000000, 'A');
  for (auto [a, b] : {std::pair<std::string, std::string>{"", ""}, {"", "ACGT"}, {"ACGT", ""}}) {
    const SWResult r = velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true);
    EXPECT_EQ(r.score, 0);
    EXPECT_TRUE(r.resolved);
    EXPECT_FALSE(r.too_large);
    // start_i of -1 marks that no alignment was found.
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
  struct Shape {
    std::size_t n, m;
  };
  // Each shape has (n+1)*(m+1) above 67,108,864; for example, (8191+1)*(8192+1) = 67,117,056 and
  // (1+1)*(33554432+1) = 67,108,866.
  for (Shape s : {Shape{8191, 8192}, Shape{8192, 8191}, Shape{65536, 65536}, Shape{1, 33554432},
                  Shape{33554432, 1}}) {
    SCOPED_TRACE(std::to_string(s.n) + " x " + std::to_string(s.m));
    const std::string a(s.n, 'A'), b(s.m, 'A');
    for (const SWResult& r : {velmora_cpu::reference::align_sw(a, b, {2, -1, 3, 1}, true),
                              velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true)}) {
      EXPECT_TRUE(r.too_large);
      EXPECT_FALSE(r.resolved);
      // A refused grid reports score -1, unlike the score of 0 for an empty input.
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
  // (1+1)*(33554431+1) = 67,108,864, exactly the count each refused shape exceeds.
  std::string b(33554431, 'A');
  b[20000000] = 'C';
  const SWResult r = velmora_cpu::align_sw(a, b, {2, -1, 3, 1}, true);
  EXPECT_FALSE(r.too_large);
  // The only C in b sits at index 20,000,000, so the best local alignment is that single match,
  // worth `match` = 2.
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
    // The claimed score is checked against the op string, with start (0,0) and end (3,2). The
    // "MIMMM" row shows that rescore_ok can hold while wellformed_ok fails.
    const velmora_cpu::OpCheck check =
        velmora_cpu::check_sw_ops("ACGT", "AGT", p, r.score, 0, 0, 3, 2, r.ops);
    EXPECT_EQ(check.rescore_ok, r.rescore_ok);
    EXPECT_EQ(check.wellformed_ok, r.wellformed_ok);
  }
}

// Parameters that drive sums out of the 32-bit range wrap around instead of
// being undefined; the result stays a valid, deterministic record.
TEST(AlignSw, ExtremeParametersAreWellDefined) {
  const SWParams extremes[] = {
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MAX, -1, INT32_MIN, INT32_MIN},        {2, -1, -1000000000, -1000000000},
      {1000000000, -1000000000, 3, -300000000},     {1, INT32_MIN, 0, INT32_MIN},
  };
  const std::string a = "ACGTTGCAACGTAGCTAGCTAGGATCCA", b = "TTGCAGCTAGCAAAGGATCCAGT";
  for (const SWParams& p : extremes) {
    // The same call runs twice, because wrapped sums must still give a repeatable score and cigar.
    const SWResult r1 = velmora_cpu::align_sw(a, b, p, true);
    const SWResult r2 = velmora_cpu::align_sw(a, b, p, true);
    EXPECT_EQ(r1.score, r2.score);
    EXPECT_EQ(r1.cigar, r2.cigar);
    EXPECT_TRUE(r1.resolved);
    // The local score never drops below 0, whatever the parameters.
    EXPECT_GE(r1.score, 0);
    if (r1.score > 0) {
      EXPECT_GE(r1.start_i, 0);
      EXPECT_LE(r1.end_i, static_cast<int32_t>(a.size()) - 1);
      EXPECT_LE(r1.end_j, static_cast<int32_t>(b.size()) - 1);
    }
  }
}

}  // namespace
