// Every row of the local registry, called directly on the inputs it accepts,
// against the literal kernel, field by field; the lane bounds that decide
// acceptance; and the dispatcher's choice of row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cases.h"
#include "variants.h"

namespace {

using velmora_cpu::SWParams;
using velmora_cpu::SWResult;
using velmora_test::SWInput;

using SWVariants = velmora_test::SWRows;

INSTANTIATE_TEST_SUITE_P(Registry, SWVariants, ::testing::ValuesIn(velmora_test::sw_rows()),
                         velmora_test::RowName());

TEST_P(SWVariants, HandTable) {
  for (const velmora_test::SWCase& c : velmora_test::sw_cases()) check(c.in, c.want);
  skip_if_none_ran();
}

TEST_P(SWVariants, RandomAndAdversarialInputs) {
  skip_reference();
  velmora_test::Gen gen(20261216);
  for (int k = 0; k < 6000 && !HasFailure(); ++k) check_against_reference(gen.sw_input());
  skip_if_none_ran();
}

// Repeated maxima, with the best cell in the last lane of a segment or in
// padding-adjacent columns, at widths around multiples of the lane counts.
TEST_P(SWVariants, RepeatedMaximaAndLaneBoundaries) {
  skip_reference();
  for (std::size_t m : {3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u,
                        127u, 128u, 129u, 255u, 256u, 257u}) {
    const std::string run(m, 'A');
    const std::string axa = "A" + std::string(m, 'X') + "A";
    std::string periodic;
    for (std::size_t j = 0; j < m; ++j) periodic.push_back("AC"[j % 2]);
    std::string last_only(m, 'C');
    last_only.back() = 'A';
    for (const SWParams& p : {SWParams{1, -1, 2, 1}, SWParams{2, -3, 1, 2},
                              SWParams{1, -5, -2, 0}, SWParams{3, 1, 0, 0}}) {
      for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
               {"A", run}, {run, "A"}, {axa, "A"}, {"A", axa}, {"AC", periodic},
               {periodic, periodic}, {"A", last_only}, {last_only, last_only},
               {run + "G" + run, run}}) {
        check_against_reference({a, b, p, true});
      }
      if (HasFailure()) return;
    }
  }
  skip_if_none_ran();
}

// Tall grids (rows past 256, where the AVX2 diagonal row takes each pair of
// stripes' maximum first and the first row and column reaching the best
// later): the best score tied in many rows, in two places, in the last rows
// (a last pair short of rows) and reached by a row of the second stripe of
// a pair.
TEST_P(SWVariants, TallGridsFirstMaximum) {
  skip_reference();
  velmora_test::Gen gen(256);
  for (std::size_t n : {257u, 288u, 300u, 319u, 320u, 321u, 511u, 512u, 513u, 700u}) {
    std::string periodic;
    for (std::size_t i = 0; i < n; ++i) periodic.push_back("AC"[i % 2]);
    const std::string core = gen.text("ACGT", 12);
    const std::string noise = gen.text("ACGT", n);
    std::string twice = noise;
    twice.replace(n / 3, core.size(), core);
    twice.replace(n - 20, core.size(), core);
    const std::string at_end = noise.substr(0, n - core.size()) + core;
    std::string second_stripe = noise;  // the core ends on row 16 k + 5 of a 32-row pair
    second_stripe.replace(n / 32 * 32 - 32 + 16 + 5 - core.size(), core.size(), core);
    for (const SWParams& p :
         {SWParams{2, -1, 3, 1}, SWParams{1, -5, -2, 0}, SWParams{3, 1, 0, 0}}) {
      for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
               {periodic, "AC"}, {periodic, "CA"}, {twice, core}, {at_end, core},
               {second_stripe, core}, {noise, gen.mutate(noise, 0.1, "ACGT", true)}}) {
        check_against_reference({a, b, p, true});
      }
      if (HasFailure()) return;
    }
  }
  skip_if_none_ran();
}

// A long gap in b that crosses lanes and segments, in every parameter class.
TEST_P(SWVariants, LongGapsAcrossLanes) {
  skip_reference();
  velmora_test::Gen gen(7);
  for (std::size_t gap : {15u, 16u, 17u, 40u, 100u, 300u}) {
    for (const SWParams& p : {SWParams{2, -1, 3, 1}, SWParams{2, -3, 1, 2},
                              SWParams{1, -1, 0, 0}, SWParams{1, -5, -2, 0},
                              SWParams{5, -1, 0, 1}, SWParams{2, -1, 1, -1}}) {
      const std::string a = gen.text("ACGT", 200);
      const std::string b = a.substr(0, 90) + gen.text("ACGT", gap) + a.substr(90);
      check_against_reference({a, b, p, true});
      check_against_reference({b, a, p, true});
    }
    if (HasFailure()) return;
  }
  skip_if_none_ran();
}

// Alignments that start, end or open a gap on the borders of the
// traceback's windows (64 rows and 32 columns in the small-window rows,
// 256 by 256 otherwise) and of the 32-row stripes, in each parameter class
// the windows serve.
TEST_P(SWVariants, AlignmentsOnWindowBorders) {
  skip_reference();
  velmora_test::Gen gen(64);
  const SWParams params[] = {{2, -1, 3, 1}, {2, -3, 1, 2}, {1, -1, 0, 0}, {2, -1, 1, 0}};
  int k = 0;
  for (std::size_t pa : {0u, 31u, 32u, 63u, 64u, 65u, 255u, 256u}) {
    for (std::size_t pb : {0u, 31u, 32u, 33u, 255u, 256u}) {
      const SWParams& p = params[k++ % 4];
      const std::string core = gen.text("ACGT", 150);
      std::string moved = core;
      moved.insert(60 + pb % 37, gen.text("ACGT", 8 + pa % 50));  // a gap across a border
      const std::string a = gen.text("ACGT", pa) + core + gen.text("ACGT", 20);
      const std::string b = gen.text("ACGT", pb) + moved;
      check_against_reference({a, b, p, true});
      check_against_reference({b, a, p, false});
    }
    if (HasFailure()) return;
  }
  skip_if_none_ran();
}

// The widest grid of n rows, from `from` columns on, whose trace the fill
// keeps whole.
template <class Fill>
std::size_t widest_whole(std::size_t n, std::size_t from) {
  using velmora_cpu::detail::sw_window::trace_bytes;
  while (trace_bytes<Fill>(n, from + 1) <= Fill::kMaxTraceBytes) ++from;
  return from;
}

// Where the diagonal kernel's paths meet: widths at and above its column
// limit (wider grids go to the striped rows, here with their own windowed
// traceback), and the trace size where the whole trace gives way to
// windows.
TEST_P(SWVariants, DiagonalKernelLimits) {
  skip_reference();
  using namespace velmora_cpu::detail::sw_detail;
  struct Grid {
    std::size_t n, m;
  };
  std::vector<Grid> grids = {{100, kDiagonalMaxColumns}, {100, kDiagonalMaxColumns + 1},
                             {100, 40000}};
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  namespace diagonal = velmora_cpu::detail::sw_simd::diagonal;
  for (const std::size_t whole : {widest_whole<diagonal::avx2::Fill>(1600, 1000),
                                  widest_whole<diagonal::avx512::Fill>(1600, 1000)}) {
    grids.push_back({1600, whole});
    grids.push_back({1600, whole + 1});
  }
#endif
  velmora_test::Gen gen(32000);
  for (const Grid& g : grids) {
    const std::string a = gen.text("ACGT", g.n);
    std::string b = gen.text("ACGT", (g.m - g.n) / 2) + gen.mutate(a, 0.1, "ACGT", true);
    b += gen.text("ACGT", g.m > b.size() ? g.m - b.size() : 0);
    b.resize(g.m);
    check_against_reference({a, b, {2, -1, 3, 1}, true});
    if (HasFailure()) return;
  }
  skip_if_none_ran();
}

// The same for the portable kernel: its column limit, and the trace size
// (a byte a cell) where the whole trace gives way to windows. The records
// are the reference's, computed once for all rows.
TEST_P(SWVariants, PortableKernelLimits) {
  skip_reference();
  using namespace velmora_cpu::detail::sw_detail;
#ifdef VELMORA_HAVE_PORTABLE_VECTORS
  const std::size_t whole =
      widest_whole<velmora_cpu::detail::sw_simd::portable::Fill>(800, 800);
#else
  const std::size_t whole = 800;
#endif
  static std::vector<std::pair<SWInput, SWResult>> cases;
  if (cases.empty()) {
    velmora_test::Gen gen(16);
    for (const auto& [n, m] : std::vector<std::pair<std::size_t, std::size_t>>{
             {800, whole}, {800, whole + 1}, {100, kDiagonalMaxColumns},
             {100, kDiagonalMaxColumns + 1}}) {
      const std::string a = gen.text("ACGT", n);
      std::string b = gen.text("ACGT", (m - n) / 2) + gen.mutate(a, 0.1, "ACGT", true);
      b += gen.text("ACGT", m > b.size() ? m - b.size() : 0);
      b.resize(m);
      const SWInput in{a, b, {2, -3, 5, 2}, true};
      cases.push_back({in, velmora_cpu::detail::reference::align_sw(in.a, in.b, in.params, true)});
    }
  }
  for (const auto& [in, want] : cases) check(in, want);
  skip_if_none_ran();
}

// Inputs on both sides of each lane bound: where a row accepts them it must
// be exact up to the last value its lanes can hold.
TEST_P(SWVariants, AtTheLaneBounds) {
  skip_reference();
  const int32_t p = 1 << 22;  // (63 + 63 + 2) * 2^22 = 2^29
  const std::string a63(63, 'A');
  const std::vector<std::pair<std::size_t, SWParams>> bounds16 = {
      {6, {4681, -1, 3, 1}},   {30, {1057, -1, 3, 1}},   {31, {1024, -1, 3, 1}},
      {6, {-5, 4681, 3, 1}},   {6, {4681, -32767, 3, 1}}, {6, {4681, -32768, 3, 1}},
      {6, {1, -1, 32766, 0}},  {6, {1, -1, 32766, 1}},  {6, {1, -1, -1, 1}}};
  for (const auto& [k, params] : bounds16) {
    for (std::size_t other : {k, k + 5, std::size_t{300}}) {
      // Equal runs reach the top score; a mismatching tail and a gap follow.
      const std::string a(k, 'A');
      const std::string b = std::string(other - 1, 'A') + "C";
      check_against_reference({a, b, params, true});
      check_against_reference({b + "AAAA", a, params, true});
    }
  }
  for (const SWParams& q : {SWParams{p, -p, p, p}, SWParams{p, -p, -p, -p},
                            SWParams{p, -p, p / 2, -p}, SWParams{p, p, 0, p}}) {
    check_against_reference({a63, a63, q, true});
    check_against_reference({a63 + "C", a63, q, true});
    check_against_reference({a63.substr(0, 30) + "CCCC" + a63.substr(30), a63, q, true});
  }
  skip_if_none_ran();
}

// Parameters whose sums wrap: only rows that accept every parameter run them,
// and they must wrap exactly as the literal kernel.
TEST_P(SWVariants, ExtremeParametersWrapLikeTheReference) {
  skip_reference();
  velmora_test::Gen gen(99);
  const int32_t values[] = {INT32_MIN, INT32_MAX, 1000000000, -1000000000, 0, 1, -1};
  for (int32_t x : values) {
    for (int32_t y : values) {
      for (int k = 0; k < 4 && !HasFailure(); ++k) {
        const std::string a = gen.text("ACG", gen.uniform(0, 39));
        const std::string b = gen.text("ACG", gen.uniform(0, 39));
        check_against_reference({a, b, {x, y, values[k], values[6 - k]}, true});
        check_against_reference({a, b, {values[k + 2], values[k], x, y}, true});
      }
    }
  }
  skip_if_none_ran();
}

TEST_P(SWVariants, EmptyAndTooLarge) {
  const std::string big(8192, 'A'), edge(8191, 'A');
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"", big}, {big, ""}, {big, edge}, {edge, big}}) {
    check_against_reference({a, b, {2, -1, 3, 1}, true});
  }
}

// The largest grid the kernel accepts (67,108,864 cells), related sequences
// so the traceback crosses every checkpoint block. The reference needs
// 768 MiB and a few seconds, so it runs once for all rows.
TEST_P(SWVariants, LargestGridMatchesReference) {
  skip_reference();
  static const SWInput in = [] {
    velmora_test::Gen gen(8191);
    const std::string a = gen.text("ACGT", 8191);
    std::string b = gen.mutate(a, 0.1, "ACGT", true);
    b.resize(8191, 'T');
    return SWInput{a, b, {2, -1, 3, 1}, true};
  }();
  static const SWResult want = velmora_cpu::detail::reference::align_sw(in.a, in.b, in.params, true);
  ASSERT_GT(want.score, 0);
  check(in, want);
  skip_if_none_ran();
}

// The 16-bit bound, min(n, m) * M + M <= 32767 with M the largest score, and
// its conditions on the gap penalties and the mismatch.
TEST(SWLaneBounds, SixteenBit) {
  using velmora_cpu::detail::sw_detail::sw_fits_16;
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
    }
  }
}

// (n + m + 2) * P <= 2^29, P the largest parameter in magnitude.
TEST(SWLaneBounds, ThirtyTwoBit) {
  using velmora_cpu::detail::sw_detail::sw_fits_32;
  const int32_t p = 1 << 22;  // 2^29 / 128
  EXPECT_TRUE(sw_fits_32(63, 63, {p, -p, p, -p}));
  EXPECT_FALSE(sw_fits_32(64, 63, {p, -p, p, -p}));
  EXPECT_FALSE(sw_fits_32(63, 63, {p + 1, -1, 1, 1}));
  EXPECT_TRUE(sw_fits_32(63, 63, {1, -p, 1, 1}));
  EXPECT_FALSE(sw_fits_32(63, 63, {1, -p - 1, 1, 1}));
}

// A striped row called outside its lane bound refuses loudly instead of
// running another kernel.
TEST(SWDispatch, StripedRowRefusesInputsOutsideItsBound) {
  for (const auto& row : velmora_test::sw_rows()) {
    if (row.lane_bits == 0 || !row.available()) continue;
    const SWParams wraps{INT32_MAX, INT32_MIN, -1, 1};
    ASSERT_FALSE(row.accepts("ACGT", "AGT", wraps)) << row.name;
    EXPECT_THROW(row.align("ACGT", "AGT", wraps, true), std::invalid_argument) << row.name;
  }
}

// align_sw runs the first row this CPU has that accepts the input, and so
// returns the reference's record; every row that runs is reached for some
// input of the generator.
TEST(SWDispatch, FirstRunnableRowAndTheReferenceRecord) {
  const auto& table = velmora_cpu::detail::sw_variants();
  ASSERT_FALSE(table.empty());
  // Dispatch's table ends with a portable row for every input; the literal
  // kernel ends the rows the tests run.
  EXPECT_STREQ(table.back().name, "scalar");
  EXPECT_EQ(table.back().isa, velmora_cpu::detail::Isa::kPortable);
  EXPECT_STREQ(velmora_test::sw_rows().back().name, "reference");
  std::vector<long> chosen_count(table.size());
  velmora_test::Gen gen(3);
  for (int c = 0; c < 3000; ++c) {
    const SWInput in = gen.sw_input();
    const velmora_cpu::detail::SWVariant& chosen = velmora_test::chosen(in);
    for (const auto& row : table) {
      if (&row == &chosen) break;
      ASSERT_FALSE(row.runs(in.a, in.b, in.params)) << row.name << " comes before " << chosen.name;
    }
    ASSERT_TRUE(chosen.runs(in.a, in.b, in.params));
    ++chosen_count[static_cast<std::size_t>(&chosen - table.data())];
    ASSERT_EQ(velmora_test::reference(in),
              velmora_cpu::align_sw(in.a, in.b, in.params, in.return_cigar))
        << "chosen row " << chosen.name << ", " << ::testing::PrintToString(in);
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    ::testing::Test::RecordProperty(table[k].name, static_cast<int>(chosen_count[k]));
  }
  // The scalar row takes what no vector row accepts (wrapping parameters).
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (std::string(table[k].name) == "scalar") {
      EXPECT_GT(chosen_count[k], 0);
    }
  }
}

// Where no row for a wider instruction set runs (every ARM CPU), an
// ordinary input goes to the portable vector row, and one of fewer than 8
// rows to its second row; elsewhere to some vector row. Prints the row this
// CPU's dispatch takes.
TEST(SWDispatch, PortableRowWhereNoWiderRowRuns) {
  velmora_test::Gen gen(150);
  const std::string a = gen.text("ACGT", 150);
  const SWInput in{a, gen.mutate(a, 0.05, "ACGT", true), {2, -3, 5, 2}, true};
  const velmora_cpu::detail::SWVariant& chosen = velmora_test::chosen(in);
  std::printf("align_sw of a 150 x 150 DNA pair on this CPU runs row %s\n", chosen.name);
  bool wider = false;
  for (const auto& row : velmora_cpu::detail::sw_variants()) {
    wider = wider || (row.isa != velmora_cpu::detail::Isa::kPortable && row.available());
  }
  EXPECT_GT(chosen.lane_bits, 0) << chosen.name;
  // Fewer rows than its 8 lanes: the same kernel, after the SSE4.1 rows.
  const SWInput short_a{a.substr(0, 5), in.b, in.params, true};
  const velmora_cpu::detail::SWVariant& chosen_short = velmora_test::chosen(short_a);
  EXPECT_GT(chosen_short.lane_bits, 0) << chosen_short.name;
  EXPECT_STRNE(chosen_short.name, "diagonal_portable_16");
  if (!wider) {
    EXPECT_STREQ(chosen.name, "diagonal_portable_16");
    EXPECT_STREQ(chosen_short.name, "diagonal_portable_16_short");
  }
}

}  // namespace
