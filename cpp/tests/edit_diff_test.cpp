// Every edit variant, called directly, against the literal kernel (or, for
// inputs too large for its full matrix, the banded one), field by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases.h"
#include "edit_gen.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;
using velmora_cpu::EditVariant;
using velmora_test::Rng;

// The variants this CPU can run, the literal one left out.
std::vector<EditVariant> fast_variants() {
  std::vector<EditVariant> out;
  for (const EditVariant& v : velmora_cpu::edit_variants()) {
    if (std::string(v.name) != "reference" && v.available()) out.push_back(v);
  }
  return out;
}

std::string printable(const std::string& s) {
  std::string out;
  for (std::size_t k = 0; k < s.size() && k < 60; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  if (s.size() > 60) out += "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

bool same(const EditResult& x, const EditResult& y) {
  return x.score == y.score && x.resolved == y.resolved && x.cigar == y.cigar &&
         x.rescore_ok == y.rescore_ok && x.wellformed_ok == y.wellformed_ok;
}

// Runs every fast variant on one input; reports the first difference.
// Returns false on a difference so that loops can stop early.
bool check_all(const std::string& a, const std::string& b, int32_t smax, bool cigar,
               const EditResult& want) {
  for (const EditVariant& v : fast_variants()) {
    const EditResult got = v.align(a, b, smax, cigar);
    if (!same(got, want)) {
      ADD_FAILURE() << v.name << " differs for a=\"" << printable(a) << "\" b=\"" << printable(b)
                    << "\" smax=" << smax << " cigar=" << cigar << "\n  want score "
                    << want.score << " resolved " << want.resolved << " ops "
                    << printable(want.cigar) << " flags " << want.rescore_ok << want.wellformed_ok
                    << "\n  got  score " << got.score << " resolved " << got.resolved << " ops "
                    << printable(got.cigar) << " flags " << got.rescore_ok << got.wellformed_ok;
      return false;
    }
  }
  return true;
}

bool check_against_reference(const std::string& a, const std::string& b, int32_t smax, bool cigar) {
  return check_all(a, b, smax, cigar, velmora_cpu::reference::align_edit(a, b, smax, cigar));
}

TEST(EditDiff, VariantTableStartsWithTheReference) {
  const auto& variants = velmora_cpu::edit_variants();
  ASSERT_FALSE(variants.empty());
  EXPECT_STREQ(variants.front().name, "reference");
  EXPECT_GE(fast_variants().size(), 2u);  // banded and wavefront run everywhere
}

TEST(EditDiff, HandTable) {
  for (const velmora_test::EditCase& c : velmora_test::edit_cases()) {
    EditResult want;
    want.score = c.score;
    want.resolved = c.resolved;
    want.cigar = c.cigar;
    want.rescore_ok = c.rescore_ok;
    want.wellformed_ok = c.wellformed_ok;
    check_all(c.a, c.b, c.smax, c.return_cigar, want);
  }
}

// All binary strings up to length 6 against each other: every band edge,
// diagonal clip and border step of small inputs.
TEST(EditDiff, ExhaustiveBinaryStrings) {
  std::vector<std::string> all;
  for (int len = 0; len <= 6; ++len) {
    for (int bits = 0; bits < (1 << len); ++bits) {
      std::string s;
      for (int k = 0; k < len; ++k) s.push_back((bits >> k) & 1 ? 'b' : 'a');
      all.push_back(s);
    }
  }
  for (int32_t smax : {0, 1, 2, 3, 4, 6, 511}) {
    for (const std::string& a : all) {
      for (const std::string& b : all) {
        if (!check_against_reference(a, b, smax, true)) return;
      }
    }
  }
}

// Out-of-range smax and empty strings come before any length test or early exit.
TEST(EditDiff, ArgumentOrder) {
  for (int32_t smax : {INT32_MIN, -2, -1, 0, 1, 510, 511, 512, INT32_MAX}) {
    for (const char* a : {"", "x", "\x80\x00", "aaaaaaaa"}) {
      for (const char* b : {"", "y", "\x80", "aaaaaaaab"}) {
        for (bool cigar : {false, true}) {
          check_against_reference(a, b, smax, cigar);
        }
      }
    }
  }
  // |n - m| just around smax = 511.
  const std::string a(600, 'q');
  for (std::size_t m : {88, 89, 90, 600 + 510, 600 + 511, 600 + 512}) {
    check_against_reference(a, std::string(m, 'q'), 511, true);
  }
}

// Strings over all 256 byte values, at lengths around multiples of the word
// and vector widths, with the distance swept across smax.
TEST(EditDiff, AllBytesAndWidthBoundaries) {
  Rng rng(11);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  for (std::size_t w : {8, 16, 32, 64}) {
    for (std::size_t mult : {1, 2, 5}) {
      for (int delta : {-1, 0, 1}) {
        const std::size_t n = w * mult + delta;
        const std::string a = velmora_test::random_string(rng, all_bytes, n);
        for (double rate : {0.0, 0.02, 0.1}) {
          const std::string b = velmora_test::mutate(rng, a, rate, all_bytes);
          const int32_t d = velmora_cpu::reference::align_edit(a, b, 511, false).score;
          for (int32_t smax : {d - 1, d, d + 1}) {
            if (!check_against_reference(a, b, smax, true)) return;
          }
        }
      }
    }
  }
}

// Random pairs (runs, periodic strings, small and byte alphabets, related and
// unrelated, cut ends) with smax at d - 1, d and d + 1 and elsewhere.
void run_random(uint64_t seed, long cases) {
  Rng rng(seed);
  for (long c = 0; c < cases; ++c) {
    velmora_test::EditInput in = velmora_test::random_pair(rng);
    const EditResult full = velmora_cpu::reference::align_edit(in.a, in.b, 511, in.return_cigar);
    in.smax = velmora_test::pick_smax(rng, full.score, in.a.size(), in.b.size());
    const EditResult want = in.smax == 511 ? full
                                           : velmora_cpu::reference::align_edit(in.a, in.b, in.smax,
                                                                                 in.return_cigar);
    if (!check_all(in.a, in.b, in.smax, in.return_cigar, want)) {
      ADD_FAILURE() << "case " << c << " of seed " << seed;
      return;
    }
  }
}

TEST(EditDiff, RandomPairs) { run_random(20261216, 20000); }

// make stress-edit: VELMORA_STRESS_CASES (and VELMORA_STRESS_SEED) set the run.
TEST(EditDiff, RandomStress) {
  const char* cases = std::getenv("VELMORA_STRESS_CASES");
  const char* seed = std::getenv("VELMORA_STRESS_SEED");
  if (!cases) GTEST_SKIP() << "set VELMORA_STRESS_CASES to run";
  run_random(seed ? std::strtoull(seed, nullptr, 10) : 7, std::strtol(cases, nullptr, 10));
}

// Match runs of every length around the compare widths (a first word of 8,
// then 32 or 64 bytes a step), forward and backward, with the edits that end
// them close to either end of the strings or far from both.
TEST(EditDiff, MatchRunsAroundTheWidths) {
  Rng rng(17);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes.push_back(static_cast<char>(c));
  const std::size_t runs[] = {1, 6, 7, 8, 9, 15, 16, 17, 31, 39, 40, 41, 63, 64, 65, 71, 72, 73, 104, 137};
  for (std::size_t run : runs) {
    for (std::size_t margin : {0, 1, 7, 8, 9, 70}) {
      // Edits every run + 1 bytes, starting `margin` bytes in: runs of equal
      // bytes of exactly that length between them.
      const std::string a = velmora_test::random_string(rng, all_bytes, 2 * margin + 4 * (run + 1));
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
        for (int32_t smax : {5, 511}) {
          if (!check_against_reference(a, b, smax, true) || !check_against_reference(b, a, smax, true)) return;
        }
      }
      // Runs of one letter, one of them a letter shorter in b: the gap goes
      // to the left end of its run, so the traceback walks the whole run.
      std::string h(margin, 'x');
      for (int block = 0; block < 3; ++block) h += std::string(1, static_cast<char>('a' + block)) + std::string(run, 'A');
      h += std::string(margin, 'y');
      std::string shorter = h;
      shorter.erase(margin + 1 + (run + 1), 1);  // one A of the second run
      for (int32_t smax : {1, 511}) {
        if (!check_against_reference(h, shorter, smax, true) || !check_against_reference(shorter, h, smax, true)) return;
      }
    }
  }
}

// Inputs far beyond the literal kernel's memory: the wavefront kernel against
// the banded one. Both are exact, but built on different arguments.
TEST(EditDiff, LongInputsAgainstBanded) {
  Rng rng(5);
  const std::string dna = "ACGT";
  struct Long {
    std::string a, b;
    int32_t smax;
  };
  std::vector<Long> inputs;
  const std::string a4 = velmora_test::random_string(rng, dna, 10000);
  inputs.push_back({a4, velmora_test::mutate(rng, a4, 0.01, dna), 511});
  inputs.push_back({a4, velmora_test::mutate(rng, a4, 0.01, dna), 60});  // near or above d
  const std::string a5 = velmora_test::random_string(rng, dna, 100000);
  inputs.push_back({a5, velmora_test::mutate_count(rng, a5, 150, dna), 511});
  inputs.push_back({a5, velmora_test::random_string(rng, dna, 100000), 511});  // unrelated
  const std::string a6 = velmora_test::random_string(rng, dna, 1000000);
  inputs.push_back({a6, velmora_test::mutate_count(rng, a6, 25, dna), 511});
  // Ties everywhere: one letter, and a period-2 string with substitutions.
  inputs.push_back({std::string(100000, 'A'), std::string(99700, 'A'), 511});
  std::string periodic;
  for (int k = 0; k < 50000; ++k) periodic += "AC";
  std::string periodic_sub = periodic;
  for (int k = 0; k < 60; ++k) periodic_sub[velmora_test::uniform(rng, 0, periodic.size() - 1)] = 'G';
  inputs.push_back({periodic, periodic_sub, 511});
  inputs.push_back({periodic, periodic.substr(1), 511});
  for (const Long& in : inputs) {
    const EditResult want = velmora_cpu::reference::align_edit_banded(in.a, in.b, in.smax, true);
    check_all(in.a, in.b, in.smax, true, want);
  }
}

}  // namespace
