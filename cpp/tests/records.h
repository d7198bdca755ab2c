// Field-by-field comparison of kernel records and seeded input generators,
// shared by the tests that run every variant of a kernel.
#ifndef VELMORA_TESTS_RECORDS_H
#define VELMORA_TESTS_RECORDS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <sstream>
#include <string>

#include "velmora_cpu.h"

namespace velmora_test {

inline ::testing::AssertionResult same_record(const velmora_cpu::EditResult& want,
                                              const velmora_cpu::EditResult& got) {
  std::ostringstream diff;
  if (want.score != got.score) diff << " score " << want.score << " vs " << got.score;
  if (want.resolved != got.resolved) diff << " resolved " << want.resolved << " vs " << got.resolved;
  if (want.cigar != got.cigar) diff << " cigar of " << want.cigar.size() << " vs " << got.cigar.size() << " letters differs";
  if (want.rescore_ok != got.rescore_ok) diff << " rescore_ok " << want.rescore_ok << " vs " << got.rescore_ok;
  if (want.wellformed_ok != got.wellformed_ok) diff << " wellformed_ok " << want.wellformed_ok << " vs " << got.wellformed_ok;
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "records differ:" << diff.str();
}

inline ::testing::AssertionResult same_record(const velmora_cpu::SWResult& want,
                                              const velmora_cpu::SWResult& got) {
  std::ostringstream diff;
  if (want.score != got.score) diff << " score " << want.score << " vs " << got.score;
  if (want.resolved != got.resolved) diff << " resolved " << want.resolved << " vs " << got.resolved;
  if (want.too_large != got.too_large) diff << " too_large " << want.too_large << " vs " << got.too_large;
  if (want.start_i != got.start_i) diff << " start_i " << want.start_i << " vs " << got.start_i;
  if (want.start_j != got.start_j) diff << " start_j " << want.start_j << " vs " << got.start_j;
  if (want.end_i != got.end_i) diff << " end_i " << want.end_i << " vs " << got.end_i;
  if (want.end_j != got.end_j) diff << " end_j " << want.end_j << " vs " << got.end_j;
  if (want.cigar != got.cigar) diff << " cigar of " << want.cigar.size() << " vs " << got.cigar.size() << " letters differs";
  if (want.rescore_ok != got.rescore_ok) diff << " rescore_ok " << want.rescore_ok << " vs " << got.rescore_ok;
  if (want.wellformed_ok != got.wellformed_ok) diff << " wellformed_ok " << want.wellformed_ok << " vs " << got.wellformed_ok;
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "records differ:" << diff.str();
}

// n bytes drawn from `alphabet`; an empty alphabet means every byte value 0..255.
inline std::string random_bytes(std::mt19937& rng, std::size_t n, const std::string& alphabet) {
  std::string s(n, '\0');
  const std::size_t k = alphabet.empty() ? 256 : alphabet.size();
  std::uniform_int_distribution<std::size_t> pick(0, k - 1);
  for (char& c : s) c = alphabet.empty() ? static_cast<char>(pick(rng)) : alphabet[pick(rng)];
  return s;
}

// s with `edits` random substitutions, insertions and deletions of DNA letters.
inline std::string mutate(std::mt19937& rng, std::string s, int edits) {
  static const std::string kDna = "ACGT";
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_int_distribution<std::size_t> base(0, 3);
  for (int e = 0; e < edits; ++e) {
    std::uniform_int_distribution<std::size_t> at(0, s.size());
    const std::size_t pos = at(rng);
    const char letter = kDna[base(rng)];
    const int k = s.empty() ? 1 : kind(rng);
    if (k == 0 && pos < s.size()) {
      s[pos] = letter;
    } else if (k == 1) {
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), letter);
    } else if (pos < s.size()) {
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(pos));
    }
  }
  return s;
}

}  // namespace velmora_test

#endif  // VELMORA_TESTS_RECORDS_H
