// Wavefront edit kernel: finds the distance by furthest-reaching points on each
// diagonal (Ukkonen / WFA), then replays the literal kernel's traceback, tie
// order included, by reading prefix distances back from the wavefronts. Time
// O(n + s^2) on typical inputs, memory O(smax^2) (at most about 1 MiB) plus
// the op string, whatever n and m are. Two instances (edit.h
// makes them registry rows): align_edit_wfa with the compiler's generic
// vectors and 8-byte words, align_edit_wfa_avx2 with AVX2.
#ifndef VELMORA_CPU_EDIT_WFA_H
#define VELMORA_CPU_EDIT_WFA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config.h"
#include "edit_check.h"
#include "edit_common.h"
#include "features.h"
#include "detail.h"
#include "types.h"

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VELMORA_WORD_COMPARE 1
#endif

// Number of equal bytes at the start of x and y, at most len. Eight bytes a
// step on little-endian machines: the lowest set bit of the XOR of two words
// lies in the first differing byte.
VELMORA_INLINE std::size_t common_prefix(const unsigned char* x, const unsigned char* y,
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
VELMORA_INLINE std::size_t common_suffix(const unsigned char* x_end,
                                                const unsigned char* y_end, std::size_t len) {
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

// Offsets on a diagonal outside a wavefront; stays negative after + 1.
constexpr int32_t kUnreached = INT32_MIN / 2;

// Instruction-set policies of the wavefront kernel: the compute step of one
// wavefront from the one before, and long match runs forward and backward.
#if defined(__GNUC__) || defined(__clang__)
// Four 32-bit lanes in the compiler's generic vectors: SSE2 on every x86-64,
// NEON on 64-bit ARM, plain code elsewhere.
typedef int32_t WfaLanes __attribute__((vector_size(16)));
inline WfaLanes lanes_max(WfaLanes x, WfaLanes y) {
  const WfaLanes x_wins = x > y;  // all ones or zero in each lane
  return (x & x_wins) | (y & ~x_wins);
}
inline WfaLanes lanes_min(WfaLanes x, WfaLanes y) {
  const WfaLanes x_wins = x < y;
  return (x & x_wins) | (y & ~x_wins);
}
#define VELMORA_WFA_LANES 1
#endif

struct WfaPortable {
  // cur[x] for diagonal k = lo + x, x in [0, count): the furthest of the
  // three moves into k from the front before (src[x], src[x + 1] and
  // src[x + 2] are its entries of k - 1, k and k + 1), clipped to the end of
  // diagonal k. Returns the largest cur[x]. Four diagonals a step where the
  // compiler has generic vectors, then one at a time.
  static int32_t compute(const int32_t* src, int32_t* cur, int32_t count, int32_t lo, int32_t m,
                         int32_t dend) {
    int32_t top = 0;
    int32_t x = 0;
#ifdef VELMORA_WFA_LANES
    if (count >= 4) {
      const WfaLanes one = {1, 1, 1, 1};
      const WfaLanes four = {4, 4, 4, 4};
      const WfaLanes vm = {m, m, m, m};
      const WfaLanes vdend = {dend, dend, dend, dend};
      WfaLanes k = {lo, lo + 1, lo + 2, lo + 3};
      WfaLanes vtop = {0, 0, 0, 0};
      for (; x + 4 <= count; x += 4) {
        WfaLanes d, e, f;
        std::memcpy(&d, src + x, sizeof d);
        std::memcpy(&e, src + x + 1, sizeof e);
        std::memcpy(&f, src + x + 2, sizeof f);
        const WfaLanes reach = lanes_max(lanes_max(d, e) + one, f);
        const WfaLanes v = lanes_min(reach, vm + lanes_min(k, vdend));
        std::memcpy(cur + x, &v, sizeof v);
        vtop = lanes_max(vtop, v);
        k += four;
      }
      top = std::max(std::max(vtop[0], vtop[1]), std::max(vtop[2], vtop[3]));
    }
#endif
    for (; x < count; ++x) {
      const int32_t k = lo + x;
      const int32_t reach = std::max(std::max(src[x] + 1, src[x + 1] + 1), src[x + 2]);
      cur[x] = std::min(reach, m + std::min(k, dend));
      top = std::max(top, cur[x]);
    }
    return top;
  }
  static std::size_t prefix(const unsigned char* x, const unsigned char* y, std::size_t len) {
    return common_prefix(x, y, len);
  }
  static std::size_t suffix(const unsigned char* x_end, const unsigned char* y_end,
                            std::size_t len) {
    return common_suffix(x_end, y_end, len);
  }
  static constexpr int32_t kSlack = 0;  // entries compute() may write past count
};

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
struct WfaAvx2 {
  // Eight diagonals a step; the last step may write up to 7 entries past
  // count (the caller leaves room) and read as far past the source. Those
  // lanes are left out of the maximum.
  __attribute__((target("avx2"))) static int32_t compute(const int32_t* src, int32_t* cur,
                                                         int32_t count, int32_t lo, int32_t m,
                                                         int32_t dend) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i vm = _mm256_set1_epi32(m);
    const __m256i vdend = _mm256_set1_epi32(dend);
    const __m256i past = _mm256_set1_epi32(lo + count);
    __m256i k = _mm256_add_epi32(_mm256_set1_epi32(lo), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i eight = _mm256_set1_epi32(8);
    __m256i top = _mm256_setzero_si256();
    for (int32_t x = 0; x < count; x += 8) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 1));
      const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 2));
      const __m256i reach = _mm256_max_epi32(_mm256_add_epi32(_mm256_max_epi32(d, s), one), i);
      const __m256i lim = _mm256_add_epi32(vm, _mm256_min_epi32(k, vdend));
      const __m256i v = _mm256_min_epi32(reach, lim);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cur + x), v);
      top = _mm256_max_epi32(top, _mm256_and_si256(v, _mm256_cmpgt_epi32(past, k)));
      k = _mm256_add_epi32(k, eight);
    }
    top = _mm256_max_epi32(top, _mm256_permute2x128_si256(top, top, 1));
    top = _mm256_max_epi32(top, _mm256_shuffle_epi32(top, 0x4E));
    top = _mm256_max_epi32(top, _mm256_shuffle_epi32(top, 0xB1));
    return _mm256_cvtsi256_si32(top);
  }
  // 32 bytes a step once the first word matched through.
  __attribute__((target("avx2"))) static std::size_t prefix(const unsigned char* x,
                                                           const unsigned char* y,
                                                           std::size_t len) {
    std::size_t p = 0;
    for (; p + 32 <= len; p += 32) {
      const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + p));
      const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + p));
      const unsigned differ =
          ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vx, vy)));
      if (differ) return p + static_cast<unsigned>(__builtin_ctz(differ));
    }
    return p + common_prefix(x + p, y + p, len - p);
  }
  __attribute__((target("avx2"))) static std::size_t suffix(const unsigned char* x_end,
                                                           const unsigned char* y_end,
                                                           std::size_t len) {
    std::size_t p = 0;
    for (; p + 32 <= len; p += 32) {
      const __m256i vx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x_end - p - 32));
      const __m256i vy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y_end - p - 32));
      const unsigned differ =
          ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vx, vy)));
      if (differ) return p + static_cast<unsigned>(__builtin_clz(differ));
    }
    return p + common_suffix(x_end - p, y_end - p, len - p);
  }
  static constexpr int32_t kSlack = 8;
};
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

#ifdef VELMORA_WORD_COMPARE
// Extension of a whole front whose offsets are all at least 8 cells from the
// ends of their diagonals: one word each, longer runs by Isa::prefix. A
// function of its own, so that the loop keeps everything in registers.
template <class Isa>
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
void extend_front_unchecked(const unsigned char* ua, const unsigned char* ub, int32_t* cur,
                            int32_t count, int32_t lo, int32_t m, int32_t dend) {
  for (int32_t x = 0; x < count; ++x) {
    const int32_t i = cur[x];
    const int32_t j = i - (lo + x);
    uint64_t wa, wb;
    std::memcpy(&wa, ua + i, 8);
    std::memcpy(&wb, ub + j, 8);
    if (const uint64_t diff = wa ^ wb) {
      cur[x] = i + static_cast<int32_t>(static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
    } else {
      const int32_t rest = m + std::min(lo + x, dend) - i - 8;
      cur[x] = i + 8 + static_cast<int32_t>(Isa::prefix(ua + i + 8, ub + j + 8, static_cast<std::size_t>(rest)));
    }
  }
}
#endif

// Storage of the wavefronts. Front s holds, for each diagonal k = i - j in
// [lo(s), hi(s)], the furthest column i on k whose prefix distance D(j, i)
// is at most s, with two kUnreached entries on each side so that the next
// front reads k - 1 and k + 1 without tests (ranges move by at most one).
// Fronts are laid out one after another in blocks: the first on the stack,
// each later one from the heap and at least twice the size of the one
// before, so nothing is copied and little is allocated beyond what is used.
class WfaFronts {
 public:
  WfaFronts(int32_t n, int32_t m, int32_t smax)
      : n_(n), m_(m), dend_(n - m), smax_(smax), next_(stack_), end_(stack_ + kStack) {}
  ~WfaFronts() {
    for (int b = 0; b < n_blocks_; ++b) delete[] blocks_[b];
  }
  WfaFronts(const WfaFronts&) = delete;
  WfaFronts& operator=(const WfaFronts&) = delete;

  int32_t lo(int32_t s) const { return std::max(std::max(-m_, -s), dend_ - (smax_ - s)); }
  int32_t hi(int32_t s) const { return std::min(std::min(n_, s), dend_ + (smax_ - s)); }

  // Room for front s, whose range is [lo, hi] (lo <= hi), plus `slack`
  // entries after it that may be written; returns the entry of k = lo - 2.
  int32_t* open(int32_t s, int32_t lo, int32_t hi, int32_t slack) {
    const std::ptrdiff_t need = static_cast<std::ptrdiff_t>(hi - lo + 5);
    if (end_ - next_ < need + slack) new_block(static_cast<std::size_t>(need + slack));
    int32_t* f = next_;
    next_ += need;
    lo_[s] = lo;
    front_[s] = f;
    return f;
  }
  // Entry of diagonal k in front s, for k in [lo(s) - 2, hi(s) + 2].
  int32_t at(int32_t s, int32_t k) const { return front_[s][2 + (k - lo_[s])]; }
  const int32_t* front(int32_t s) const { return front_[s]; }

 private:
#if defined(__GNUC__) || defined(__clang__)
  __attribute__((noinline))
#endif
  void new_block(std::size_t need) {
    size_ = std::max(need, 2 * size_);
    // Not zero-filled: every entry read is written first.
    next_ = blocks_[n_blocks_] = new int32_t[size_];
    ++n_blocks_;
    end_ = next_ + size_;
  }

  static constexpr std::size_t kStack = 1536;
  int32_t n_, m_, dend_, smax_;
  int32_t* next_;
  int32_t* end_;
  std::size_t size_ = kStack;
  // Sizes double from kStack, and one front holds at most 2 * 511 + 5 + 8
  // entries: 32 blocks are far more than the 2^19 entries of all fronts.
  int32_t* blocks_[32];
  int n_blocks_ = 0;
  int32_t lo_[kEditMaxSmax + 1];
  int32_t* front_[kEditMaxSmax + 1];
  int32_t stack_[kStack];
};

// Pruning: a diagonal k matters at score s only if s + |(n - m) - k| <= smax.
// Its three sources at s - 1 then pass the same test, so every kept entry is
// exact, and so is every entry the traceback reads.
//
// The distance of a and b if it is at most smax, else -1; fronts keeps every
// wavefront the traceback reads.
template <class Isa>
VELMORA_INLINE int32_t wfa_distance(const unsigned char* ua, const unsigned char* ub,
                                           int32_t n, int32_t m, int32_t smax,
                                           WfaFronts& fronts) {
  const int32_t dend = n - m;
  for (int32_t s = 0; s <= smax; ++s) {
    const int32_t lo = fronts.lo(s), hi = fronts.hi(s);
    if (lo > hi) return -1;  // no diagonal can still end within smax
    int32_t* f = fronts.open(s, lo, hi, Isa::kSlack);
    int32_t* cur = f + 2;  // cur[k - lo]
    const int32_t count = hi - lo + 1;
    int32_t top = 0;  // the largest offset before the extension
    if (s == 0) {
      cur[0] = 0;  // lo = hi = 0, since |n - m| <= smax
    } else {
      // X from (j-1, i-1) on k, D from (j, i-1) on k - 1, I from (j-1, i)
      // on k + 1; clipped to the end of diagonal k. Adjacent cells differ by
      // at most 1, so the clipped cell is within s as well.
      const int32_t plo = fronts.lo(s - 1);
      const int32_t* src = fronts.front(s - 1) + 2 + (lo - 1 - plo);  // k - 1 for k = lo
      top = Isa::compute(src, cur, count, lo, m, dend);
    }
    f[0] = f[1] = kUnreached;
    cur[count] = cur[count + 1] = kUnreached;
    // Extension along matches: one word first, which ends most of them.
    // When every offset is at least 8 cells from the end of its diagonal
    // (i + 8 <= n and i - k + 8 <= m for the lowest k), no test is needed.
#ifdef VELMORA_WORD_COMPARE
    if (top <= std::min(n, m + lo) - 8) {
      extend_front_unchecked<Isa>(ua, ub, cur, count, lo, m, dend);
    } else
#else
    static_cast<void>(top);
#endif
    for (int32_t x = 0; x < count; ++x) {
      const int32_t k = lo + x;
      int32_t i = cur[x];
      const int32_t rest = m + std::min(k, dend) - i;  // cells left on the diagonal
      const unsigned char* pa = ua + i;
      const unsigned char* pb = ub + (i - k);
#ifdef VELMORA_WORD_COMPARE
      if (rest >= 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, pa, 8);
        std::memcpy(&wb, pb, 8);
        if (const uint64_t diff = wa ^ wb) {
          cur[x] = i + static_cast<int32_t>(static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
        } else {
          cur[x] = i + 8 + static_cast<int32_t>(Isa::prefix(pa + 8, pb + 8, static_cast<std::size_t>(rest - 8)));
        }
        continue;
      }
#endif
      cur[x] = i + static_cast<int32_t>(common_prefix(pa, pb, static_cast<std::size_t>(rest)));
    }
    if (lo <= dend && dend <= hi && cur[dend - lo] == n) return s;
  }
  return -1;
}

// One optimal alignment of the given distance, in the literal matrix's tie
// order, read back from the wavefronts that wfa_distance() kept.
template <class Isa>
VELMORA_INLINE std::string wfa_traceback(const unsigned char* ua, const unsigned char* ub,
                                                int32_t n, int32_t m, int32_t score,
                                                const WfaFronts& fronts) {
  const int32_t dend = n - m;
  // The literal traceback from (m, n), with v = D(j, i) on the path. An equal
  // pair is always taken diagonally (its diagonal neighbour holds v too and
  // has priority). Otherwise the first of diag, up, left that holds v - 1.
  // The walk records its X, I and D letters with their distance from the end
  // of the op string, which is then written once at its final length.
  //
  // On diagonal k at distance v, the cells after the extension's start g (the
  // furthest of the three moves from front v - 1) are all equal pairs, so a
  // run of M back to g needs no compare.
  uint64_t events[kEditMaxSmax + 1];  // (letters after it) << 2 | letter code
  int32_t n_events = 0;
  int32_t i = n, j = m;
  int32_t v = score;
  uint32_t back = 0;  // letters emitted so far, from the end
  while (i > 0 && j > 0) {
    int32_t k = i - j;
    int32_t g = 0;
    if (v > 0) {
      g = std::max(std::max(fronts.at(v - 1, k) + 1, fronts.at(v - 1, k - 1) + 1),
                   fronts.at(v - 1, k + 1));
      g = std::min(g, m + std::min(k, dend));
    }
    const int32_t run = i > g ? i - g : 0;
    i -= run;
    j -= run;
    if (i == 0 || j == 0) {
      back += static_cast<uint32_t>(run);
      break;
    }
    // Most often the pair before g differs (g came from the X move).
    const int32_t more = ua[i - 1] != ub[j - 1] ? 0 : static_cast<int32_t>(Isa::suffix(
        ua + i, ub + j, static_cast<std::size_t>(std::min(i, j))));
    i -= more;
    j -= more;
    back += static_cast<uint32_t>(run + more);
    if (i == 0 || j == 0) break;
    k = i - j;
    uint64_t code;
    if (fronts.at(v - 1, k) >= i - 1) {
      code = 0;  // X
      --i;
      --j;
    } else if (fronts.at(v - 1, k + 1) >= i) {
      code = 1;  // I
      --j;
    } else {
      code = 2;  // D
      --i;
    }
    events[n_events++] = (uint64_t{back} << 2) | code;
    ++back;
    --v;
  }
  // Row 0 or column 0 reached: i D's, then j I's, start the op string.
  const std::size_t len = static_cast<std::size_t>(back) + static_cast<std::size_t>(i) +
                          static_cast<std::size_t>(j);
  std::string cigar(len, 'M');
  char* ops = &cigar[0];
  if (i > 0) std::memset(ops, 'D', static_cast<std::size_t>(i));
  if (j > 0) std::memset(ops + i, 'I', static_cast<std::size_t>(j));
  static const char kLetter[3] = {'X', 'I', 'D'};
  for (int32_t e = 0; e < n_events; ++e) {
    ops[len - 1 - static_cast<std::size_t>(events[e] >> 2)] = kLetter[events[e] & 3];
  }
  return cigar;
}

template <class Isa>
VELMORA_INLINE EditResult align_edit_wfa_with(std::string_view a, std::string_view b,
                                                     int32_t smax, bool return_cigar) {
  EditResult out;
  if (edit_answered_up_front(a, b, smax, out)) return out;
  // Both lengths are at most 2^31 - 2 here and differ by at most smax, so
  // every column, row and diagonal, and m + min(k, n - m) <= n, fits int32.
  const int32_t n = static_cast<int32_t>(a.size());
  const int32_t m = static_cast<int32_t>(b.size());
  const auto* ua = reinterpret_cast<const unsigned char*>(a.data());
  const auto* ub = reinterpret_cast<const unsigned char*>(b.data());
  WfaFronts fronts(n, m, smax);
  const int32_t score = wfa_distance<Isa>(ua, ub, n, m, smax, fronts);
  if (score < 0) return out;
  out.score = score;
  out.resolved = true;
  if (!return_cigar) return out;
  out.cigar = wfa_traceback<Isa>(ua, ub, n, m, score, fronts);
  const CigarCheck check = check_edit_cigar(a, b, out.score, out.cigar);
  out.rescore_ok = check.rescore_ok;
  out.wellformed_ok = check.wellformed_ok;
  return out;
}

// Portable: matches compared 8 bytes at a time (bytewise on big-endian).
inline EditResult align_edit_wfa(std::string_view a, std::string_view b, int32_t smax,
                                 bool return_cigar) {
  return detail::align_edit_wfa_with<detail::WfaPortable>(a, b, smax, return_cigar);
}

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
// The same kernel with eight diagonals a step and 32-byte match runs; only
// for CPUs with AVX2.
__attribute__((target("avx2"))) inline EditResult align_edit_wfa_avx2(std::string_view a,
                                                                     std::string_view b,
                                                                     int32_t smax,
                                                                     bool return_cigar) {
  return detail::align_edit_wfa_with<detail::WfaAvx2>(a, b, smax, return_cigar);
}
#endif

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_WFA_H
