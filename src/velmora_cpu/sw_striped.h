// Vector lane operations for the striped local kernel, the bounds that decide
// whether 16- or 32-bit lanes are safe, and the SSE4.1, AVX2 and AVX-512BW
// instances of the kernel (sw.h makes them registry rows). Each
// instance lives in functions carrying its own target attribute, so the
// package builds with the compiler's default flags and runs only the code
// this CPU supports.
#ifndef VELMORA_CPU_SW_STRIPED_H
#define VELMORA_CPU_SW_STRIPED_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config.h"
#include "features.h"
#include "sw_diagonal.h"
#include "sw_scalar.h"
#include "detail.h"
#include "types.h"

#ifdef VELMORA_X86_DISPATCH
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// 16-bit lanes: with go, ge >= 0 every value lies in [-(go + ge), k*M + M],
// k = min(n, m), M = max(match, mismatch, 0), since only diagonal steps gain
// and at most k of them lie on any path to a real cell. Requiring that range
// inside [-32767, 32767] keeps saturating arithmetic from ever saturating on
// a real cell, and the sentinel -32768 below every real value.
inline bool sw_fits_16(std::size_t n, std::size_t m, const SWParams& p) {
  const int64_t go = p.gap_open, ge = p.gap_extend;
  if (go < 0 || ge < 0 || go + ge > 32766) return false;
  if (std::min(p.match, p.mismatch) < -32767) return false;
  const int64_t top = std::max<int64_t>({p.match, p.mismatch, 0});
  return static_cast<int64_t>(std::min(n, m)) * top + top <= 32767;
}

// 32-bit lanes: a path to any cell has at most n + m + 2 terms, each at most
// P = max |parameter|; (n + m + 2) P <= 2^29 keeps every value in +-2^29 and
// the sentinel -2^30 (minus one parameter) clear of them and of wrapping.
inline bool sw_fits_32(std::size_t n, std::size_t m, const SWParams& p) {
  auto mag = [](int32_t x) { return x < 0 ? -static_cast<int64_t>(x) : int64_t{x}; };
  const int64_t top = std::max({mag(p.match), mag(p.mismatch), mag(p.gap_open), mag(p.gap_extend)});
  return static_cast<int64_t>(n + m + 2) * top <= (int64_t{1} << 29);
}

}  // namespace sw_detail

#ifdef VELMORA_X86_DISPATCH
namespace sw_simd {

#define VSW_SSE VELMORA_TARGET_INLINE("sse4.1")

// 8 lanes of int16, saturating: the sentinel stays put under subtraction.
struct Sse16 {
  using T = int16_t;
  using V = __m128i;
  static constexpr std::size_t kLanes = 8;
  static constexpr T kSentinel = INT16_MIN;
  static constexpr bool kSaturating = true;
  static constexpr bool kMaskRegs = false;  // see Avx512_16
  VSW_SSE static V load(const T* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
  VSW_SSE static void store(T* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
  VSW_SSE static V set1(T x) { return _mm_set1_epi16(x); }
  VSW_SSE static V zero() { return _mm_setzero_si128(); }
  VSW_SSE static V add(V a, V b) { return _mm_adds_epi16(a, b); }
  VSW_SSE static V sub(V a, V b) { return _mm_subs_epi16(a, b); }
  VSW_SSE static V max(V a, V b) { return _mm_max_epi16(a, b); }
  VSW_SSE static V cmpgt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  VSW_SSE static V cmpeq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  VSW_SSE static V and_(V a, V b) { return _mm_and_si128(a, b); }
  VSW_SSE static V or_(V a, V b) { return _mm_or_si128(a, b); }
  VSW_SSE static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
  VSW_SSE static V blend(V a, V b, V mask) { return _mm_blendv_epi8(a, b, mask); }
  VSW_SSE static bool any(V mask) { return !_mm_testz_si128(mask, mask); }
  VSW_SSE static bool any_gt(V a, V b) { return any(cmpgt(a, b)); }
  // Lane l takes lane l - 1; lane 0 takes 0.
  VSW_SSE static V shift_up(V v) { return _mm_slli_si128(v, 2); }
  // Lane l takes lane l - D; lanes below D take 0.
  template <int D>
  VSW_SSE static V shift_up_by(V v) {
    return _mm_slli_si128(v, 2 * D);
  }
  VSW_SSE static V set_lane0(T x) { return _mm_setr_epi16(x, 0, 0, 0, 0, 0, 0, 0); }
  VSW_SSE static V set_rest(T x) { return _mm_setr_epi16(0, x, x, x, x, x, x, x); }
  VSW_SSE static V lane0_only(V v) { return _mm_and_si128(v, set_lane0(-1)); }
  VSW_SSE static T hmax(V v) {
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return static_cast<T>(_mm_extract_epi16(v, 0));
  }
  // Two mask bits a lane.
  VSW_SSE static uint32_t lane_bits(V mask) {
    return static_cast<uint32_t>(_mm_movemask_epi8(mask));
  }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)) / sizeof(T); }
  // Lanes of 0..255 (two 4-bit codes) to one byte each, unsigned saturation.
  VSW_SSE static void store_codes(uint8_t* dst, V c) {
    _mm_storel_epi64(reinterpret_cast<V*>(dst), _mm_packus_epi16(c, c));
  }
};

// 4 lanes of int32 (wrapping add/sub; the bound keeps values far from it).
struct Sse32 {
  using T = int32_t;
  using V = __m128i;
  static constexpr std::size_t kLanes = 4;
  static constexpr T kSentinel = -(1 << 30);
  static constexpr bool kSaturating = false;
  static constexpr bool kMaskRegs = false;  // see Avx512_16
  VSW_SSE static V load(const T* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
  VSW_SSE static void store(T* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
  VSW_SSE static V set1(T x) { return _mm_set1_epi32(x); }
  VSW_SSE static V zero() { return _mm_setzero_si128(); }
  VSW_SSE static V add(V a, V b) { return _mm_add_epi32(a, b); }
  VSW_SSE static V sub(V a, V b) { return _mm_sub_epi32(a, b); }
  VSW_SSE static V max(V a, V b) { return _mm_max_epi32(a, b); }
  VSW_SSE static V cmpgt(V a, V b) { return _mm_cmpgt_epi32(a, b); }
  VSW_SSE static V cmpeq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
  VSW_SSE static V and_(V a, V b) { return _mm_and_si128(a, b); }
  VSW_SSE static V or_(V a, V b) { return _mm_or_si128(a, b); }
  VSW_SSE static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  VSW_SSE static V blend(V a, V b, V mask) { return _mm_blendv_epi8(a, b, mask); }
  VSW_SSE static bool any(V mask) { return !_mm_testz_si128(mask, mask); }
  VSW_SSE static bool any_gt(V a, V b) { return any(cmpgt(a, b)); }
  VSW_SSE static V shift_up(V v) { return _mm_slli_si128(v, 4); }
  VSW_SSE static V set_lane0(T x) { return _mm_setr_epi32(x, 0, 0, 0); }
  VSW_SSE static V set_rest(T x) { return _mm_setr_epi32(0, x, x, x); }
  VSW_SSE static V lane0_only(V v) { return _mm_and_si128(v, set_lane0(-1)); }
  VSW_SSE static T hmax(V v) {
    v = _mm_max_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi32(v, _mm_srli_si128(v, 4));
    return _mm_cvtsi128_si32(v);
  }
  VSW_SSE static uint32_t lane_bits(V mask) {
    return static_cast<uint32_t>(_mm_movemask_epi8(mask));
  }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)) / sizeof(T); }
  VSW_SSE static void store_codes(uint8_t* dst, V c) {
    const V p = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
    const int32_t word = _mm_cvtsi128_si32(p);
    std::memcpy(dst, &word, 4);
  }
};

#undef VSW_SSE

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#define VSW_AVX VELMORA_TARGET_INLINE("avx2")

// 16 lanes of int16 in two 128-bit halves; shifts cross the halves.
struct Avx16 {
  using T = int16_t;
  using V = __m256i;
  static constexpr std::size_t kLanes = 16;
  static constexpr T kSentinel = INT16_MIN;
  static constexpr bool kSaturating = true;
  static constexpr bool kMaskRegs = false;  // see Avx512_16
  VSW_AVX static V load(const T* p) {
    return _mm256_load_si256(reinterpret_cast<const V*>(p));
  }
  VSW_AVX static void store(T* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
  VSW_AVX static V set1(T x) { return _mm256_set1_epi16(x); }
  VSW_AVX static V zero() { return _mm256_setzero_si256(); }
  VSW_AVX static V add(V a, V b) { return _mm256_adds_epi16(a, b); }
  VSW_AVX static V sub(V a, V b) { return _mm256_subs_epi16(a, b); }
  VSW_AVX static V max(V a, V b) { return _mm256_max_epi16(a, b); }
  VSW_AVX static V cmpgt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  VSW_AVX static V cmpeq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  VSW_AVX static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  VSW_AVX static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  VSW_AVX static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  VSW_AVX static V blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
  VSW_AVX static bool any(V mask) { return !_mm256_testz_si256(mask, mask); }
  VSW_AVX static bool any_gt(V a, V b) { return any(cmpgt(a, b)); }
  // [0, low half] aligned against v: each half moves up one lane, the low
  // half's top lane entering the high half and 0 entering lane 0.
  VSW_AVX static V shift_up(V v) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
  }
  template <int D>
  VSW_AVX static V shift_up_by(V v) {
    const V low_up = _mm256_permute2x128_si256(v, v, 0x08);  // [0, low half]
    if constexpr (D == 8) {
      return low_up;
    } else {
      return _mm256_alignr_epi8(v, low_up, 16 - 2 * D);
    }
  }
  VSW_AVX static V set_lane0(T x) {
    return _mm256_setr_epi16(x, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  VSW_AVX static V set_rest(T x) {
    return _mm256_setr_epi16(0, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x);
  }
  VSW_AVX static V lane0_only(V v) { return _mm256_and_si256(v, set_lane0(-1)); }
  VSW_AVX static T hmax(V v) {
    __m128i h = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_max_epi16(h, _mm_srli_si128(h, 8));
    h = _mm_max_epi16(h, _mm_srli_si128(h, 4));
    h = _mm_max_epi16(h, _mm_srli_si128(h, 2));
    return static_cast<T>(_mm_extract_epi16(h, 0));
  }
  VSW_AVX static uint32_t lane_bits(V mask) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
  }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)) / sizeof(T); }
  // packs works within halves: bytes 0-7 then 8-15 sit in qwords 0 and 2.
  VSW_AVX static void store_codes(uint8_t* dst, V c) {
    const V p = _mm256_permute4x64_epi64(_mm256_packus_epi16(c, c), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(p));
  }
};

// 8 lanes of int32.
struct Avx32 {
  using T = int32_t;
  using V = __m256i;
  static constexpr std::size_t kLanes = 8;
  static constexpr T kSentinel = -(1 << 30);
  static constexpr bool kSaturating = false;
  static constexpr bool kMaskRegs = false;  // see Avx512_16
  VSW_AVX static V load(const T* p) {
    return _mm256_load_si256(reinterpret_cast<const V*>(p));
  }
  VSW_AVX static void store(T* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
  VSW_AVX static V set1(T x) { return _mm256_set1_epi32(x); }
  VSW_AVX static V zero() { return _mm256_setzero_si256(); }
  VSW_AVX static V add(V a, V b) { return _mm256_add_epi32(a, b); }
  VSW_AVX static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
  VSW_AVX static V max(V a, V b) { return _mm256_max_epi32(a, b); }
  VSW_AVX static V cmpgt(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  VSW_AVX static V cmpeq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
  VSW_AVX static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  VSW_AVX static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  VSW_AVX static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  VSW_AVX static V blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
  VSW_AVX static bool any(V mask) { return !_mm256_testz_si256(mask, mask); }
  VSW_AVX static bool any_gt(V a, V b) { return any(cmpgt(a, b)); }
  VSW_AVX static V shift_up(V v) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 12);
  }
  VSW_AVX static V set_lane0(T x) { return _mm256_setr_epi32(x, 0, 0, 0, 0, 0, 0, 0); }
  VSW_AVX static V set_rest(T x) { return _mm256_setr_epi32(0, x, x, x, x, x, x, x); }
  VSW_AVX static V lane0_only(V v) { return _mm256_and_si256(v, set_lane0(-1)); }
  VSW_AVX static T hmax(V v) {
    __m128i h = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_max_epi32(h, _mm_srli_si128(h, 8));
    h = _mm_max_epi32(h, _mm_srli_si128(h, 4));
    return _mm_cvtsi128_si32(h);
  }
  VSW_AVX static uint32_t lane_bits(V mask) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(mask));
  }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)) / sizeof(T); }
  // Two packs leave lanes 0-3 in dword 0 and lanes 4-7 in dword 4.
  VSW_AVX static void store_codes(uint8_t* dst, V c) {
    V p = _mm256_packs_epi32(c, c);
    p = _mm256_packus_epi16(p, p);
    p = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(p));
  }
};

#undef VSW_AVX

#define VSW_512 VELMORA_TARGET_INLINE("avx512bw")

// 32 lanes of int16. Comparisons give mask registers; the kernel's vector
// masks are expanded from them (movm) where it combines them. Intrinsics
// that GCC 12 builds on an "undefined" vector (andnot, max_epi32, the
// extracts, cvtepi16_epi8) are avoided or taken in their zero-masked form:
// they trip -Wmaybe-uninitialized inside GCC's own headers.
struct Avx512_16 {
  using T = int16_t;
  using V = __m512i;
  static constexpr std::size_t kLanes = 32;
  static constexpr T kSentinel = INT16_MIN;
  static constexpr bool kSaturating = true;
  // Comparisons to mask registers and masked moves and adds, for the trace
  // codes (row_codes), where the vector-mask forms cost a conversion each.
  static constexpr bool kMaskRegs = true;
  using K = __mmask32;
  VSW_512 static K gt_k(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b); }
  VSW_512 static K eq_k(V a, V b) { return _mm512_cmpeq_epi16_mask(a, b); }
  VSW_512 static V mask_set(V src, K k, V x) { return _mm512_mask_mov_epi16(src, k, x); }
  VSW_512 static V mask_add(V src, K k, V x) {
    return _mm512_mask_add_epi16(src, k, src, x);
  }
  VSW_512 static V load(const T* p) { return _mm512_load_si512(p); }
  VSW_512 static void store(T* p, V v) { _mm512_store_si512(p, v); }
  VSW_512 static V set1(T x) { return _mm512_set1_epi16(x); }
  VSW_512 static V zero() { return _mm512_setzero_si512(); }
  VSW_512 static V add(V a, V b) { return _mm512_adds_epi16(a, b); }
  VSW_512 static V sub(V a, V b) { return _mm512_subs_epi16(a, b); }
  VSW_512 static V max(V a, V b) { return _mm512_max_epi16(a, b); }
  VSW_512 static V cmpgt(V a, V b) {
    return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b));
  }
  VSW_512 static V cmpeq(V a, V b) {
    return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b));
  }
  VSW_512 static V and_(V a, V b) { return _mm512_and_si512(a, b); }
  VSW_512 static V or_(V a, V b) { return _mm512_or_si512(a, b); }
  VSW_512 static V andnot(V a, V b) {
    return _mm512_and_si512(_mm512_xor_si512(a, _mm512_set1_epi32(-1)), b);
  }
  VSW_512 static V blend(V a, V b, V mask) {
    return _mm512_mask_blend_epi16(_mm512_movepi16_mask(mask), a, b);
  }
  VSW_512 static bool any(V mask) { return _mm512_test_epi16_mask(mask, mask) != 0; }
  VSW_512 static bool any_gt(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b) != 0; }
  // Lane l takes lane l - 1 (index l - 1), lane 0 is masked to 0.
  VSW_512 static V shift_up(V v) {
    alignas(64) static const int16_t kIndex[32] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                   10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                   21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    return _mm512_maskz_permutexvar_epi16(~__mmask32{1}, _mm512_load_si512(kIndex), v);
  }
  template <int D>
  VSW_512 static V shift_up_by(V v) {
    alignas(64) static const int16_t kIota[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                  22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    const V index = _mm512_sub_epi16(_mm512_load_si512(kIota), _mm512_set1_epi16(D));
    return _mm512_maskz_permutexvar_epi16(~__mmask32{0} << D, index, v);
  }
  VSW_512 static V set_lane0(T x) { return _mm512_maskz_set1_epi16(1, x); }
  VSW_512 static V set_rest(T x) { return _mm512_maskz_set1_epi16(~__mmask32{1}, x); }
  VSW_512 static V lane0_only(V v) { return _mm512_maskz_mov_epi16(1, v); }
  VSW_512 static T hmax(V v) {
    // Halves folded with 512-bit operations only (the 256-bit casts and
    // extracts are the ones that trip the warnings above).
    const __m512i upper4 = _mm512_setr_epi64(4, 5, 6, 7, 4, 5, 6, 7);
    const __m512i upper2 = _mm512_setr_epi64(2, 3, 2, 3, 2, 3, 2, 3);
    v = _mm512_max_epi16(v, _mm512_maskz_permutexvar_epi64(0xFF, upper4, v));
    v = _mm512_max_epi16(v, _mm512_maskz_permutexvar_epi64(0xFF, upper2, v));
    v = _mm512_max_epi16(v, _mm512_maskz_permutexvar_epi64(0xFF, _mm512_set1_epi64(1), v));
    v = _mm512_max_epi16(v, _mm512_bsrli_epi128(v, 4));
    v = _mm512_max_epi16(v, _mm512_bsrli_epi128(v, 2));
    alignas(64) T lanes[kLanes];
    _mm512_store_si512(lanes, v);
    return lanes[0];
  }
  // One bit a lane.
  VSW_512 static uint32_t lane_bits(V mask) { return _mm512_movepi16_mask(mask); }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)); }
  VSW_512 static void store_codes(uint8_t* dst, V c) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, c));
  }
};

// 16 lanes of int32.
struct Avx512_32 {
  using T = int32_t;
  using V = __m512i;
  static constexpr std::size_t kLanes = 16;
  static constexpr T kSentinel = -(1 << 30);
  static constexpr bool kSaturating = false;
  static constexpr bool kMaskRegs = true;
  using K = __mmask16;
  VSW_512 static K gt_k(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b); }
  VSW_512 static K eq_k(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
  VSW_512 static V mask_set(V src, K k, V x) { return _mm512_mask_mov_epi32(src, k, x); }
  VSW_512 static V mask_add(V src, K k, V x) {
    return _mm512_mask_add_epi32(src, k, src, x);
  }
  VSW_512 static V load(const T* p) { return _mm512_load_si512(p); }
  VSW_512 static void store(T* p, V v) { _mm512_store_si512(p, v); }
  VSW_512 static V set1(T x) { return _mm512_set1_epi32(x); }
  VSW_512 static V zero() { return _mm512_setzero_si512(); }
  VSW_512 static V add(V a, V b) { return _mm512_add_epi32(a, b); }
  VSW_512 static V sub(V a, V b) { return _mm512_sub_epi32(a, b); }
  VSW_512 static V max(V a, V b) { return _mm512_maskz_max_epi32(0xFFFF, a, b); }
  VSW_512 static V cmpgt(V a, V b) {
    return _mm512_maskz_set1_epi32(_mm512_cmpgt_epi32_mask(a, b), -1);
  }
  VSW_512 static V cmpeq(V a, V b) {
    return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1);
  }
  VSW_512 static V and_(V a, V b) { return _mm512_and_si512(a, b); }
  VSW_512 static V or_(V a, V b) { return _mm512_or_si512(a, b); }
  VSW_512 static V andnot(V a, V b) {
    return _mm512_and_si512(_mm512_xor_si512(a, _mm512_set1_epi32(-1)), b);
  }
  VSW_512 static V blend(V a, V b, V mask) {
    return _mm512_mask_blend_epi32(_mm512_test_epi32_mask(mask, mask), a, b);
  }
  VSW_512 static bool any(V mask) { return _mm512_test_epi32_mask(mask, mask) != 0; }
  VSW_512 static bool any_gt(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b) != 0; }
  VSW_512 static V shift_up(V v) {
    const V index = _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    return _mm512_maskz_permutexvar_epi32(__mmask16{0xFFFE}, index, v);
  }
  VSW_512 static V set_lane0(T x) { return _mm512_maskz_set1_epi32(1, x); }
  VSW_512 static V set_rest(T x) { return _mm512_maskz_set1_epi32(__mmask16{0xFFFE}, x); }
  VSW_512 static V lane0_only(V v) { return _mm512_maskz_mov_epi32(1, v); }
  VSW_512 static T hmax(V v) {
    alignas(64) T lanes[kLanes];
    _mm512_store_si512(lanes, v);
    return *std::max_element(lanes, lanes + kLanes);
  }
  VSW_512 static uint32_t lane_bits(V mask) { return _mm512_test_epi32_mask(mask, mask); }
  static std::size_t first_lane(uint32_t bits) { return static_cast<std::size_t>(__builtin_ctz(bits)); }
  VSW_512 static void store_codes(uint8_t* dst, V c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_maskz_cvtepi32_epi8(0xFFFF, c));
  }
};

#undef VSW_512
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

#define VSW_TARGET VELMORA_TARGET("sse4.1")
#define VSW_NS sse41
#include "sw_striped_impl.h"
#undef VSW_NS
#undef VSW_TARGET

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#define VSW_TARGET VELMORA_TARGET("avx2")
#define VSW_NS avx2
#include "sw_striped_impl.h"
#undef VSW_NS
#undef VSW_TARGET

#define VSW_TARGET VELMORA_TARGET("avx512bw")
#define VSW_NS avx512
#include "sw_striped_impl.h"
#undef VSW_NS
#undef VSW_TARGET
#endif

}  // namespace sw_simd
#endif  // VELMORA_X86_DISPATCH

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_STRIPED_H
