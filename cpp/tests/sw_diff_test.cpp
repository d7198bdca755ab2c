// Every local variant this CPU can run, called directly, against the literal
// kernel, field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cases.h"
#include "sw_gen.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::SWParams;
using velmora_cpu::SWResult;
using velmora_test::SwInput;

std::vector<velmora_cpu::SwVariant> runnable() {
  std::vector<velmora_cpu::SwVariant> out;
  for (const auto& v : velmora_cpu::sw_variants()) {
    if (v.available()) out.push_back(v);
  }
  out.push_back({"dispatch", velmora_cpu::always_available, velmora_cpu::align_sw_dispatch});
  return out;
}

// Runs the input through every variant; returns the number of differences.
int expect_all_agree(const SwInput& in) {
  const SWResult want =
      velmora_cpu::reference::align_sw(in.a, in.b, in.params, in.return_cigar);
  int failures = 0;
  for (const auto& v : runnable()) {
    const std::string diff =
        velmora_test::sw_diff(want, v.align(in.a, in.b, in.params, in.return_cigar));
    if (!diff.empty()) {
      ADD_FAILURE() << v.name << ": " << diff << "\n  " << velmora_test::describe(in);
      ++failures;
    }
  }
  return failures;
}

TEST(SwVariants, TableStartsWithReferenceAndScalar) {
  const auto& v = velmora_cpu::sw_variants();
  ASSERT_GE(v.size(), 2u);
  EXPECT_STREQ(v[0].name, "reference");
  EXPECT_STREQ(v[1].name, "scalar");
}

TEST(SwVariants, HandCheckedTable) {
  for (const auto& c : velmora_test::sw_cases()) {
    for (const auto& v : runnable()) {
      SCOPED_TRACE(std::string(v.name) + " " + c.a + "/" + c.b);
      const SWResult r = v.align(c.a, c.b, c.params, true);
      EXPECT_EQ(r.score, c.score);
      EXPECT_EQ(r.cigar, c.cigar);
      EXPECT_EQ(r.start_i, c.start_i);
      EXPECT_EQ(r.start_j, c.start_j);
      EXPECT_EQ(r.end_i, c.end_i);
      EXPECT_EQ(r.end_j, c.end_j);
      EXPECT_EQ(r.rescore_ok, c.rescore_ok);
      EXPECT_EQ(r.wellformed_ok, c.wellformed_ok);
    }
  }
}

TEST(SwVariants, RandomAndAdversarialInputs) {
  velmora_test::SwGenerator gen(20261216);
  int failures = 0;
  for (int k = 0; k < 6000 && failures < 10; ++k) failures += expect_all_agree(gen.next());
}

// Repeated maxima, with the best cell in the last lane of a segment or in
// padding-adjacent columns, at widths around multiples of the lane counts.
TEST(SwVariants, RepeatedMaximaAndLaneBoundaries) {
  int failures = 0;
  for (std::size_t m : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u,
                        127u, 128u, 129u, 255u, 256u, 257u}) {
    for (const SWParams& p : {SWParams{1, -1, 2, 1}, SWParams{2, -3, 1, 2},
                              SWParams{1, -5, -2, 0}, SWParams{3, 1, 0, 0}}) {
      const std::string run(m, 'A');
      const std::string axa = "A" + std::string(m, 'X') + "A";
      std::string periodic;
      for (std::size_t j = 0; j < m; ++j) periodic.push_back("AC"[j % 2]);
      std::string last_only(m, 'C');
      last_only.back() = 'A';
      for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
               {"A", run}, {run, "A"}, {axa, "A"}, {"A", axa}, {"AC", periodic},
               {periodic, periodic}, {"A", last_only}, {last_only, last_only},
               {run + "G" + run, run}}) {
        if (failures < 10) failures += expect_all_agree({a, b, p, true});
      }
    }
  }
}

// A long gap in b that crosses lanes and segments, in every parameter class.
TEST(SwVariants, LongGapsAcrossLanes) {
  velmora_test::SwGenerator gen(7);
  int failures = 0;
  for (std::size_t gap : {15u, 16u, 17u, 40u, 100u, 300u}) {
    for (const SWParams& p : {SWParams{2, -1, 3, 1}, SWParams{2, -3, 1, 2},
                              SWParams{1, -1, 0, 0}, SWParams{1, -5, -2, 0},
                              SWParams{5, -1, 0, 1}, SWParams{2, -1, 1, -1}}) {
      const std::string a = gen.text(200, 4);
      const std::string b = a.substr(0, 90) + gen.text(gap, 4) + a.substr(90);
      if (failures < 10) failures += expect_all_agree({a, b, p, true});
      if (failures < 10) failures += expect_all_agree({b, a, p, true});
    }
  }
}

// Alignments that start, end or open a gap on the borders of the
// traceback's windows (64 rows and 32 columns in the small-window variants,
// 256 by 256 otherwise) and of the 32-row stripes, in each parameter class
// the windows serve.
TEST(SwVariants, AlignmentsOnWindowBorders) {
  velmora_test::SwGenerator gen(64);
  const SWParams params[] = {{2, -1, 3, 1}, {2, -3, 1, 2}, {1, -1, 0, 0}, {2, -1, 1, 0}};
  int failures = 0, k = 0;
  for (std::size_t pa : {0u, 31u, 32u, 63u, 64u, 65u, 255u, 256u}) {
    for (std::size_t pb : {0u, 31u, 32u, 33u, 255u, 256u}) {
      const SWParams& p = params[k++ % 4];
      const std::string core = gen.text(150, 4);
      std::string moved = core;
      moved.insert(60 + pb % 37, gen.text(8 + pa % 50, 4));  // a gap across a border
      const std::string a = gen.text(pa, 4) + core + gen.text(20, 4);
      const std::string b = gen.text(pb, 4) + moved;
      if (failures < 10) failures += expect_all_agree({a, b, p, true});
      if (failures < 10) failures += expect_all_agree({b, a, p, false});
    }
  }
}

// Where the diagonal kernel's paths meet: widths at and above its column
// limit (wider grids take the striped kernel, here with its own windowed
// traceback), and the trace size where the whole trace gives way to
// windows.
TEST(SwVariants, DiagonalKernelLimits) {
  using namespace velmora_cpu::sw_detail;
  EXPECT_TRUE(diagonal_fits(100, kDiagonalMaxColumns));
  EXPECT_FALSE(diagonal_fits(100, kDiagonalMaxColumns + 1));
  std::size_t whole = 1000;  // widest 1,600-row grid whose trace is kept whole
  while (diagonal_trace_bytes(1600, whole + 1) <= kDiagonalMaxTraceBytes) ++whole;
  velmora_test::SwGenerator gen(32000);
  struct Grid {
    std::size_t n, m;
  };
  int failures = 0;
  for (const Grid& g : {Grid{1600, whole}, Grid{1600, whole + 1}, Grid{100, kDiagonalMaxColumns},
                        Grid{100, kDiagonalMaxColumns + 1}, Grid{100, 40000}}) {
    const std::string a = gen.text(g.n, 4);
    std::string b = gen.text((g.m - g.n) / 2, 4) + gen.mutate(a, 10, 4, true);
    b += gen.text(g.m > b.size() ? g.m - b.size() : 0, 4);
    b.resize(g.m);
    if (failures < 4) failures += expect_all_agree({a, b, {2, -1, 3, 1}, true});
  }
}

// min(n, m) * M + M at 32767 decides 16-bit lanes; one more must not.
TEST(SwVariants, SixteenBitBoundExactlyAndBeyond) {
  using velmora_cpu::sw_detail::sw_fits_16;
  struct Case {
    std::size_t k;
    SWParams p;
    bool fits;
  };
  const Case cases[] = {
      {6, {4681, -1, 3, 1}, true},          // 7 * 4681 = 32767
      {30, {1057, -1, 3, 1}, true},         // 31 * 1057 = 32767
      {31, {1024, -1, 3, 1}, false},        // 32 * 1024 = 32768
      {63, {512, -2, 3, 1}, false},         // 64 * 512 = 32768
      {6, {-5, 4681, 3, 1}, true},          // the mismatch is the largest score
      {6, {4681, -32767, 3, 1}, true},      // lowest mismatch allowed
      {6, {4681, -32768, 3, 1}, false},     // one below
      {6, {1, -1, 32766, 0}, true},         // go + ge = 32766
      {6, {1, -1, 32766, 1}, false},        // go + ge = 32767
      {6, {1, -1, -1, 1}, false},           // negative gaps need 32 bits
  };
  for (const Case& c : cases) {
    for (std::size_t other : {c.k, c.k + 5, std::size_t{300}}) {
      EXPECT_EQ(sw_fits_16(c.k, other, c.p), c.fits) << c.k << " " << c.p.match;
      EXPECT_EQ(sw_fits_16(other, c.k, c.p), c.fits);
      // Equal runs reach the top score; a mismatching tail and a gap follow.
      const std::string a = std::string(c.k, 'A');
      const std::string b = std::string(other, 'A').substr(0, other - 1) + "C";
      expect_all_agree({a, b, c.p, true});
      expect_all_agree({b + "AAAA", a, c.p, true});
    }
  }
}

// (n + m + 2) * P = 2^29 decides 32-bit lanes.
TEST(SwVariants, ThirtyTwoBitBound) {
  using velmora_cpu::sw_detail::sw_fits_32;
  const int32_t p = 1 << 22;  // 2^29 / 128
  const std::string a(63, 'A'), b(63, 'A');
  EXPECT_TRUE(sw_fits_32(a.size(), b.size(), {p, -p, p, -p}));
  EXPECT_FALSE(sw_fits_32(a.size() + 1, b.size(), {p, -p, p, -p}));
  EXPECT_FALSE(sw_fits_32(a.size(), b.size(), {p + 1, -1, 1, 1}));
  EXPECT_TRUE(sw_fits_32(a.size(), b.size(), {1, -p, 1, 1}));
  EXPECT_FALSE(sw_fits_32(a.size(), b.size(), {1, -p - 1, 1, 1}));
  for (const SWParams& q : {SWParams{p, -p, p, p}, SWParams{p, -p, -p, -p},
                            SWParams{p, -p, p / 2, -p}, SWParams{p, p, 0, p}}) {
    expect_all_agree({a, b, q, true});
    expect_all_agree({a + "C", b, q, true});
    expect_all_agree({a.substr(0, 30) + "CCCC" + a.substr(30), b, q, true});
  }
}

// Wrap-around parameters go to the scalar kernel, which must wrap exactly as
// the literal one.
TEST(SwVariants, ExtremeParametersWrapLikeTheReference) {
  velmora_test::SwGenerator gen(99);
  const int32_t values[] = {INT32_MIN, INT32_MAX, 1000000000, -1000000000, 0, 1, -1};
  int failures = 0;
  for (int32_t x : values) {
    for (int32_t y : values) {
      for (int k = 0; k < 4 && failures < 10; ++k) {
        const std::string a = gen.text(gen.below(40), 3), b = gen.text(gen.below(40), 3);
        failures += expect_all_agree({a, b, {x, y, values[k], values[6 - k]}, true});
        failures += expect_all_agree({a, b, {values[k + 2], values[k], x, y}, true});
      }
    }
  }
}

TEST(SwVariants, EmptyAndTooLarge) {
  const std::string big(8192, 'A'), edge(8191, 'A');
  for (const auto& v : runnable()) {
    SCOPED_TRACE(v.name);
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"", big}, {big, ""}}) {
      EXPECT_EQ(velmora_test::sw_diff(velmora_cpu::reference::align_sw(a, b, {2, -1, 3, 1}, true),
                                      v.align(a, b, {2, -1, 3, 1}, true)),
                "");
    }
    for (const auto& [a, b] :
         std::vector<std::pair<std::string, std::string>>{{big, edge}, {edge, big}}) {
      const SWResult r = v.align(a, b, {2, -1, 3, 1}, true);
      EXPECT_TRUE(r.too_large);
      EXPECT_FALSE(r.resolved);
      EXPECT_EQ(r.score, -1);
      EXPECT_EQ(r.start_i, -1);
    }
  }
}

// The largest grid the kernel accepts (67,108,864 cells), related sequences
// so the traceback crosses every checkpoint block. The reference needs
// 768 MiB and a few seconds, so this runs once.
TEST(SwVariants, LargestGridMatchesReference) {
  velmora_test::SwGenerator gen(8191);
  const std::string a = gen.text(8191, 4);
  std::string b = gen.mutate(a, 10, 4, true);
  b.resize(8191, 'T');
  for (const SWParams& p : {SWParams{2, -1, 3, 1}}) {
    const SWResult want = velmora_cpu::reference::align_sw(a, b, p, true);
    ASSERT_GT(want.score, 0);
    for (const auto& v : runnable()) {
      if (std::string(v.name) == "reference") continue;
      EXPECT_EQ(velmora_test::sw_diff(want, v.align(a, b, p, true)), "") << v.name;
    }
  }
}

}  // namespace
