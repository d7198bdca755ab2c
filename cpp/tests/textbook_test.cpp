// Optimal scores of the kernels against independent textbook dynamic
// programmes (Wagner-Fischer; Gotoh with minus-infinity borders, in 64 bits)
// on many small random inputs over small alphabets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "inputs.h"
#include "velmora_cpu.h"

namespace {

int64_t textbook_edit_distance(const std::string& a, const std::string& b) {
  std::vector<int64_t> col(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) col[j] = static_cast<int64_t>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int64_t diag = col[0];
    col[0] = static_cast<int64_t>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int64_t up = col[j];
      col[j] = std::min({up + 1, col[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return col[b.size()];
}

// Best local score; gaps cost open + (k - 1) * extend with both penalties >= 0.
int64_t textbook_local_score(const std::string& a, const std::string& b, int64_t match,
                             int64_t mismatch, int64_t open, int64_t extend) {
  const int64_t neg_inf = std::numeric_limits<int64_t>::min() / 4;
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int64_t>> H(n + 1, std::vector<int64_t>(m + 1, 0));
  auto E = std::vector<std::vector<int64_t>>(n + 1, std::vector<int64_t>(m + 1, neg_inf));
  auto F = E;
  int64_t best = 0;
  for (std::size_t j = 1; j <= m; ++j) {  // column-major on purpose
    for (std::size_t i = 1; i <= n; ++i) {
      E[i][j] = std::max(E[i][j - 1] - extend, H[i][j - 1] - open);
      F[i][j] = std::max(F[i - 1][j] - extend, H[i - 1][j] - open);
      const int64_t s = a[i - 1] == b[j - 1] ? match : mismatch;
      H[i][j] = std::max({int64_t{0}, E[i][j], F[i][j], H[i - 1][j - 1] + s});
      best = std::max(best, H[i][j]);
    }
  }
  return best;
}

// Up to 24 letters of the first k of "abcd".
std::string random_sequence(velmora_test::Gen& gen, int k) {
  return gen.text(std::string("abcd", static_cast<std::size_t>(k)), gen.uniform(0, 24));
}

TEST(Textbook, EditDistanceMatchesWagnerFischer) {
  velmora_test::Gen gen(20261216);
  for (int t = 0; t < 4000; ++t) {
    const int k = gen.range(2, 4);
    const std::string a = random_sequence(gen, k), b = random_sequence(gen, k);
    const int32_t cap = gen.range(0, 25);
    const int64_t d = textbook_edit_distance(a, b);
    const velmora_cpu::EditResult r = velmora_cpu::align_edit(a, b, cap, true);
    SCOPED_TRACE(a + " / " + b + " smax " + std::to_string(cap));
    ASSERT_EQ(r.resolved, d <= cap);
    if (r.resolved) {
      ASSERT_EQ(r.score, d);
      // Two empty strings resolve without building an op string to check.
      const bool checked = !a.empty() || !b.empty();
      ASSERT_EQ(r.rescore_ok && r.wellformed_ok, checked) << r.cigar;
    } else {
      ASSERT_EQ(r.score, -1);
    }
  }
}

TEST(Textbook, LocalScoreMatchesGotoh) {
  velmora_test::Gen gen(7);
  for (int t = 0; t < 4000; ++t) {
    const int k = gen.range(2, 4);
    const std::string a = random_sequence(gen, k), b = random_sequence(gen, k);
    const velmora_cpu::SWParams p{gen.range(1, 5), gen.range(-6, 1), gen.range(0, 6), gen.range(0, 6)};
    const int64_t best = textbook_local_score(a, b, p.match, p.mismatch, p.gap_open, p.gap_extend);
    const velmora_cpu::SWResult r = velmora_cpu::align_sw(a, b, p, true);
    SCOPED_TRACE(a + " / " + b);
    ASSERT_TRUE(r.resolved);
    ASSERT_EQ(r.score, best);
    if (r.score > 0) {
      // With gap_open >= gap_extend every traced alignment rescores exactly.
      ASSERT_TRUE(r.wellformed_ok) << r.cigar;
      if (p.gap_open >= p.gap_extend) {
        ASSERT_TRUE(r.rescore_ok) << r.cigar;
      }
    }
  }
}

}  // namespace
