// Wavefront edit kernel: finds the distance by furthest-reaching points on each
// diagonal (Ukkonen / WFA), then replays the literal kernel's traceback, tie
// order included, by reading prefix distances back from the wavefronts. Time
// O(n + s^2) on typical inputs, memory O(smax^2) plus the op string, whatever
// n and m are. Two instances: align_edit_wfa compares 8 bytes a step,
// align_edit_wfa_avx2 32 (velmora_cpu_edit.h makes them registry rows).
#ifndef VELMORA_CPU_EDIT_WFA_H
#define VELMORA_CPU_EDIT_WFA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "velmora_cpu_edit_common.h"
#include "velmora_cpu_features.h"
#include "velmora_cpu_types.h"

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VELMORA_WORD_COMPARE 1
#endif

// Number of equal bytes at the start of x and y, at most len. Eight bytes a
// step on little-endian machines: the lowest set bit of the XOR of two words
// lies in the first differing byte.
inline std::size_t common_prefix(const unsigned char* x, const unsigned char* y,
                                 std::size_t len) {
  std::size_t p = 0;
#ifdef VELMORA_WORD_COMPARE
  for (; p + 8 <= len; p += 8) {
    uint64_t wx, wy;
    std::memcpy(&wx, x + p, 8);
    std::memcpy(&wy, y + p, 8);
    if (const uint64_t diff = wx ^ wy) return p + (static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
  }
#endif
  while (p < len && x[p] == y[p]) ++p;
  return p;
}

// Number of equal bytes just before x_end and y_end, at most len. The highest
// set bit of the XOR lies in the last differing byte.
inline std::size_t common_suffix(const unsigned char* x_end, const unsigned char* y_end,
                                 std::size_t len) {
  std::size_t p = 0;
#ifdef VELMORA_WORD_COMPARE
  for (; p + 8 <= len; p += 8) {
    uint64_t wx, wy;
    std::memcpy(&wx, x_end - p - 8, 8);
    std::memcpy(&wy, y_end - p - 8, 8);
    if (const uint64_t diff = wx ^ wy) return p + (static_cast<unsigned>(__builtin_clzll(diff)) >> 3);
  }
#endif
  while (p < len && x_end[-1 - static_cast<std::ptrdiff_t>(p)] == y_end[-1 - static_cast<std::ptrdiff_t>(p)]) ++p;
  return p;
}

// Match extension policies of the wavefront kernel.
struct WordCompare {
  static std::size_t prefix(const unsigned char* x, const unsigned char* y, std::size_t len) {
    return common_prefix(x, y, len);
  }
};

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
// 32 bytes a step; the first clear bit of the byte-equality mask is the first
// differing byte. Pays on long matches (near-identical or periodic inputs).
struct Avx2Compare {
  __attribute__((target("avx2"))) static std::size_t prefix(const unsigned char* x,
                                                           const unsigned char* y,
                                                           std::size_t len) {
    // Most extensions off the best diagonals end within a few bytes.
    if (len < 40) return common_prefix(x, y, len);
    uint64_t wx, wy;
    std::memcpy(&wx, x, 8);
    std::memcpy(&wy, y, 8);
    if (const uint64_t diff = wx ^ wy) return static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
    std::size_t p = 8;
    for (; p + 32 <= len; p += 32) {
      const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + p));
      const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + p));
      const unsigned differ =
          ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vx, vy)));
      if (differ) return p + static_cast<unsigned>(__builtin_ctz(differ));
    }
    return p + common_prefix(x + p, y + p, len - p);
  }
};
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

// Inlined into each entry point, so that the AVX2 one compiles the whole
// kernel, match extension included, for AVX2.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_INLINE_KERNEL inline __attribute__((always_inline))
#else
#define VELMORA_INLINE_KERNEL inline
#endif

// Wavefront s holds, for each diagonal k = i - j in [lo, hi], the furthest
// column i on k whose prefix distance D(j, i) is at most s. D never falls
// along a diagonal, so D(j, i) <= s exactly when that column is >= i.
//
// Pruning: a diagonal k matters at score s only if s + |(n - m) - k| <= smax.
// Its three sources at s - 1 then pass the same test, so every kept entry is
// exact, and so is every entry the traceback reads.
template <class Compare>
VELMORA_INLINE_KERNEL EditResult align_edit_wfa_with(const std::string& a, const std::string& b,
                                                     int32_t smax, bool return_cigar) {
  EditResult out;
  if (edit_answered_up_front(a, b, smax, out)) return out;
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t m = static_cast<int64_t>(b.size());
  const int64_t dend = n - m;
  const auto* ua = reinterpret_cast<const unsigned char*>(a.data());
  const auto* ub = reinterpret_cast<const unsigned char*>(b.data());

  struct Front {
    int64_t lo, hi;    // diagonals kept
    std::size_t base;  // fr[base + 2 + (k - lo)] for k in [lo - 2, hi + 2]
  };
  auto range = [&](int64_t s) {
    return Front{std::max({-m, -s, dend - (smax - s)}), std::min({n, s, dend + (smax - s)}), 0};
  };
  // Each front is stored with two unreachable entries on each side, so that
  // the next front reads k - 1 and k + 1 without tests (its range moves by at
  // most one).
  constexpr int32_t kUnreached = INT32_MIN / 2;
  // Small distances fit the first block; beyond it, one block for every front
  // up to smax, so the wavefronts are never copied more than once.
  auto all_fronts_size = [&]() {
    std::size_t total = 0;
    for (int64_t s = 0; s <= smax; ++s) {
      const Front f = range(s);
      if (f.lo <= f.hi) total += static_cast<std::size_t>(f.hi - f.lo + 5);
    }
    return total;
  };
  std::vector<Front> fronts;
  std::vector<int32_t> fr;
  fr.reserve(1024);

  int32_t score = -1;
  for (int64_t s = 0; s <= smax; ++s) {
    Front f = range(s);
    if (f.lo > f.hi) return out;  // no diagonal can still end within smax
    f.base = fr.size();
    const std::size_t need = static_cast<std::size_t>(f.hi - f.lo + 5);
    if (fr.size() + need > fr.capacity()) fr.reserve(all_fronts_size());
    fr.resize(f.base + need, kUnreached);
    int32_t* cur = fr.data() + f.base + 2;  // cur[k - lo]
    const int32_t* prev = nullptr;          // prev[k - prev_lo], k in [prev_lo - 2, prev_hi + 2]
    int64_t prev_lo = 0;
    if (s > 0) {
      const Front& p = fronts.back();
      prev = fr.data() + p.base + 2;
      prev_lo = p.lo;
    }
    for (int64_t k = f.lo; k <= f.hi; ++k) {
      int64_t i = 0;
      if (prev) {
        // X from (j-1, i-1) on k, D from (j, i-1) on k - 1, I from (j-1, i)
        // on k + 1; then clipped to the end of diagonal k. Adjacent cells
        // differ by at most 1, so the clipped cell is within s as well.
        const int32_t* at = prev + (k - prev_lo);
        i = std::max({int64_t{at[0]} + 1, int64_t{at[-1]} + 1, int64_t{at[1]}});
        i = std::min(i, std::min(n, m + k));
      }
      const int64_t j = i - k;
      const std::size_t len = static_cast<std::size_t>(std::min(n - i, m - j));
      i += static_cast<int64_t>(Compare::prefix(ua + i, ub + j, len));
      cur[k - f.lo] = static_cast<int32_t>(i);
    }
    fronts.push_back(f);
    if (f.lo <= dend && dend <= f.hi && cur[dend - f.lo] == n) {
      score = static_cast<int32_t>(s);
      break;
    }
  }
  if (score < 0) return out;
  out.score = score;
  out.resolved = true;
  if (!return_cigar) return out;

  // Furthest column on diagonal k within distance t; -1 when none is.
  auto reach = [&](int32_t t, int64_t k) -> int64_t {
    const Front& f = fronts[static_cast<std::size_t>(t)];
    if (k < f.lo || k > f.hi) return -1;
    return fr[f.base + 2 + static_cast<std::size_t>(k - f.lo)];
  };
  // The literal traceback from (m, n), with v = D(j, i) on the path. An equal
  // pair is always taken diagonally (its diagonal neighbour holds v too and
  // has priority). Otherwise the first of diag, up, left that holds v - 1.
  std::string ops;
  ops.reserve(static_cast<std::size_t>(std::max(n, m)) + static_cast<std::size_t>(score));
  int64_t i = n, j = m;
  int32_t v = score;
  while (i > 0 && j > 0) {
    const std::size_t run =
        common_suffix(ua + i, ub + j, static_cast<std::size_t>(std::min(i, j)));
    if (run > 0) {
      ops.append(run, 'M');
      i -= static_cast<int64_t>(run);
      j -= static_cast<int64_t>(run);
      continue;
    }
    const int64_t k = i - j;
    if (reach(v - 1, k) >= i - 1) {
      ops.push_back('X');
      --i;
      --j;
    } else if (reach(v - 1, k + 1) >= i) {
      ops.push_back('I');
      --j;
    } else {
      ops.push_back('D');
      --i;
    }
    --v;
  }
  finish_edit_cigar(a, b, ops, i, j, out);
  return out;
}

}  // namespace detail

// Portable: matches compared 8 bytes at a time (bytewise on big-endian).
inline EditResult align_edit_wfa(const std::string& a, const std::string& b, int32_t smax,
                                 bool return_cigar) {
  return detail::align_edit_wfa_with<detail::WordCompare>(a, b, smax, return_cigar);
}

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
// The same kernel with 32-byte match extension; only for CPUs with AVX2.
__attribute__((target("avx2"))) inline EditResult align_edit_wfa_avx2(const std::string& a,
                                                                     const std::string& b,
                                                                     int32_t smax,
                                                                     bool return_cigar) {
  return detail::align_edit_wfa_with<detail::Avx2Compare>(a, b, smax, return_cigar);
}
#endif

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_WFA_H
