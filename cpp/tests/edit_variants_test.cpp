// Every row of the edit registry, called directly, against the literal kernel
// (or, for inputs too large for its full matrix, the banded one), field by
// field; and the dispatcher's choice of row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cases.h"
#include "variants.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::kEditMaxSmax;
using velmora_test::EditInput;

using EditVariants = velmora_test::EditRows;

INSTANTIATE_TEST_SUITE_P(Registry, EditVariants, ::testing::ValuesIn(velmora_test::edit_rows()),
                         velmora_test::RowName());

TEST_P(EditVariants, HandTable) {
  for (const velmora_test::EditCase& c : velmora_test::edit_cases()) check(c.in, c.want);
}

// All binary strings up to length 6 against each other: every band edge,
// diagonal clip and border step of small inputs.
TEST_P(EditVariants, ExhaustiveBinaryStrings) {
  skip_reference();
  std::vector<std::string> all;
  for (int len = 0; len <= 6; ++len) {
    for (int bits = 0; bits < (1 << len); ++bits) {
      std::string s;
      for (int k = 0; k < len; ++k) s.push_back((bits >> k) & 1 ? 'b' : 'a');
      all.push_back(s);
    }
  }
  for (int32_t smax : {0, 1, 2, 3, 4, 6, kEditMaxSmax}) {
    for (const std::string& a : all) {
      for (const std::string& b : all) {
        check_against_reference({a, b, smax, true});
        if (HasFailure()) return;
      }
    }
  }
}

// Out-of-range smax and empty strings come before any length test or early exit.
TEST_P(EditVariants, ArgumentOrder) {
  skip_reference();
  for (int32_t smax : {INT32_MIN, -2, -1, 0, 1, kEditMaxSmax - 1, kEditMaxSmax, kEditMaxSmax + 1,
                       INT32_MAX}) {
    for (const char* a : {"", "x", "\x80\x00", "aaaaaaaa"}) {
      for (const char* b : {"", "y", "\x80", "aaaaaaaab"}) {
        for (bool cigar : {false, true}) check_against_reference({a, b, smax, cigar});
      }
    }
  }
  // |n - m| just around the largest smax.
  const std::string a(600, 'q');
  for (std::size_t m : {88, 89, 90, 600 + 510, 600 + 511, 600 + 512}) {
    check_against_reference({a, std::string(m, 'q'), kEditMaxSmax, true});
  }
}

// Strings over all 256 byte values, at lengths around multiples of the word
// and vector widths, with the distance swept across smax.
TEST_P(EditVariants, AllBytesAndWidthBoundaries) {
  skip_reference();
  velmora_test::Gen gen(11);
  const std::string bytes = velmora_test::all_bytes();
  for (std::size_t w : {8, 16, 32, 64}) {
    for (std::size_t mult : {1, 2, 5}) {
      for (int delta : {-1, 0, 1}) {
        const std::string a = gen.text(bytes, w * mult + delta);
        for (double rate : {0.0, 0.02, 0.1}) {
          const std::string b = gen.mutate(a, rate, bytes);
          const int32_t d = velmora_cpu::detail::reference::align_edit(a, b, kEditMaxSmax, false).score;
          for (int32_t smax : {d - 1, d, d + 1}) check_against_reference({a, b, smax, true});
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Random pairs (runs, periodic strings, small and byte alphabets, related and
// unrelated, cut ends) with smax at d - 1, d and d + 1 and elsewhere.
TEST_P(EditVariants, RandomPairs) {
  skip_reference();
  velmora_test::Gen gen(20261216);
  for (int c = 0; c < 20000 && !HasFailure(); ++c) {
    EditInput in = gen.edit_input();
    const EditResult full = velmora_cpu::detail::reference::align_edit(in.a, in.b, kEditMaxSmax, false);
    in.smax = gen.smax_near(full.score, in.a.size(), in.b.size());
    check_against_reference(in);
  }
}

// Match runs of every length around the compare widths (a first word of 8,
// then 32 or 64 bytes a step), forward and backward, with the edits that end
// them close to either end of the strings or far from both.
TEST_P(EditVariants, MatchRunsAroundTheWidths) {
  skip_reference();
  velmora_test::Gen gen(17);
  const std::string bytes = velmora_test::all_bytes();
  const std::size_t runs[] = {1, 6, 7, 8, 9, 15, 16, 17, 31, 39, 40, 41, 63, 64, 65, 71, 72, 73, 104, 137};
  for (std::size_t run : runs) {
    for (std::size_t margin : {0, 1, 7, 8, 9, 70}) {
      // Edits every run + 1 bytes, starting `margin` bytes in: runs of equal
      // bytes of exactly that length between them.
      const std::string a = gen.text(bytes, 2 * margin + 4 * (run + 1));
      for (int kind = 0; kind < 3; ++kind) {
        std::string b;
        for (std::size_t p = 0; p < a.size(); ++p) {
          const bool edit = p >= margin && p + margin < a.size() && (p - margin) % (run + 1) == run;
          if (!edit) {
            b.push_back(a[p]);
          } else if (kind == 0) {
            b.push_back(static_cast<char>(a[p] ^ 0x55));
          } else if (kind == 1) {
            b.push_back(a[p]);
            b.push_back(static_cast<char>(a[p] ^ 0x55));
          }  // kind 2: deleted
        }
        for (int32_t smax : {5, kEditMaxSmax}) {
          check_against_reference({a, b, smax, true});
          check_against_reference({b, a, smax, true});
        }
      }
      // Runs of one letter, one of them a letter shorter in b: the gap goes
      // to the left end of its run, so the traceback walks the whole run.
      std::string h(margin, 'x');
      for (int block = 0; block < 3; ++block) h += std::string(1, static_cast<char>('a' + block)) + std::string(run, 'A');
      h += std::string(margin, 'y');
      std::string shorter = h;
      shorter.erase(margin + 1 + (run + 1), 1);  // one A of the second run
      for (int32_t smax : {1, kEditMaxSmax}) {
        check_against_reference({h, shorter, smax, true});
        check_against_reference({shorter, h, smax, true});
      }
      if (HasFailure()) return;
    }
  }
}

// Inputs far beyond the literal kernel's memory: each row against the banded
// oracle. Both are exact, but built on different arguments.
TEST_P(EditVariants, LongInputsAgainstBanded) {
  if (velmora_test::is_reference(row())) GTEST_SKIP() << "a matrix of up to 5 TB";
  velmora_test::Gen gen(5);
  const std::string dna = "ACGT";
  std::vector<EditInput> inputs;
  const std::string a4 = gen.text(dna, 10000);
  inputs.push_back({a4, gen.mutate(a4, 0.01, dna), kEditMaxSmax, true});
  inputs.push_back({a4, gen.mutate(a4, 0.01, dna), 60, true});  // near or above d
  const std::string a5 = gen.text(dna, 100000);
  inputs.push_back({a5, gen.mutate_count(a5, 150, dna), kEditMaxSmax, true});
  inputs.push_back({a5, gen.text(dna, 100000), kEditMaxSmax, true});  // unrelated
  const std::string a6 = gen.text(dna, 1000000);
  inputs.push_back({a6, gen.mutate_count(a6, 25, dna), kEditMaxSmax, true});
  // Ties everywhere: one letter, and a period-2 string with substitutions.
  inputs.push_back({std::string(100000, 'A'), std::string(99700, 'A'), kEditMaxSmax, true});
  std::string periodic;
  for (int k = 0; k < 50000; ++k) periodic += "AC";
  std::string periodic_sub = periodic;
  for (int k = 0; k < 60; ++k) periodic_sub[gen.uniform(0, periodic.size() - 1)] = 'G';
  inputs.push_back({periodic, periodic_sub, kEditMaxSmax, true});
  inputs.push_back({periodic, periodic.substr(1), kEditMaxSmax, true});
  for (const EditInput& in : inputs) {
    check(in, velmora_cpu::detail::reference::align_edit_banded(in.a, in.b, in.smax, true));
  }
}

// align_edit runs the first row this CPU has that accepts the input, and so
// returns the reference's record.
TEST(EditDispatch, FirstRunnableRowAndTheReferenceRecord) {
  const auto& table = velmora_cpu::detail::edit_variants();
  ASSERT_FALSE(table.empty());
  // Dispatch's table ends with a portable row for every input; the literal
  // kernel ends the rows the tests run.
  EXPECT_STREQ(table.back().name, "wfa");
  EXPECT_EQ(table.back().isa, velmora_cpu::detail::Isa::kPortable);
  EXPECT_STREQ(velmora_test::edit_rows().back().name, "reference");
  velmora_test::Gen gen(3);
  for (int c = 0; c < 2000; ++c) {
    EditInput in = gen.edit_input();
    in.smax = gen.smax_near(-1, in.a.size(), in.b.size());
    const velmora_cpu::detail::EditVariant& chosen = velmora_test::chosen(in);
    for (const auto& row : table) {
      if (&row == &chosen) break;
      ASSERT_FALSE(row.runs(in.a, in.b, in.smax)) << row.name << " comes before " << chosen.name;
    }
    ASSERT_TRUE(chosen.runs(in.a, in.b, in.smax));
    ASSERT_EQ(velmora_test::reference(in),
              velmora_cpu::align_edit(in.a, in.b, in.smax, in.return_cigar))
        << "chosen row " << chosen.name << ", " << ::testing::PrintToString(in);
  }
}

}  // namespace
