// Local alignment in anti-diagonal stripes of L rows, one 16-bit lane a row,
// with the trace bits taken as each cell is computed: L = 32 with AVX-512BW,
// 16 with AVX2 (one kernel, sw_diagonal_impl.h, compiled for each).
//
// Stripe rows r + 1 .. r + L of a region; at step t lane l holds cell
// (r + 1 + l, t - l). Every cell is computed once from its three neighbours
// as the literal fill does:
//   E from the same lane at step t - 1 (the cell to the left),
//   F and H above from lane l - 1 at step t - 1 (one lane shift; lane 0 reads
//   the row above the stripe), H diagonal from lane l - 1 at step t - 2 (the
//   previous step's "above" vector).
// So there is no lazy loop and no correction pass: every value is the
// literal's as long as nothing saturates, which the 16-bit bound
// (sw_fits_16) guarantees for real cells. Lanes left of column 1 are set to
// the region's left border when they reach column 0; lanes left of it, right
// of the last column or below the last row hold values that feed no real
// cell and are masked out of the maxima.
//
// Trace: the masks H = 0, H = diagonal, H = E, E extends and F extends of
// each step, one bit a cell each: with AVX-512 one 32-bit word a mask (5
// bits a cell); with AVX2 two masks packed into a word and no H = 0 mask,
// the traceback finding H = 0 from the values it follows back (4 bits a
// cell). The traceback derives the 4-bit code of sw_traceback from them.
// The first maximum in row-major order: each lane keeps its row's maximum
// and the first step reaching it (strict >), and rows are then taken in
// order; tall grids with AVX2 keep only each pair of stripes' maximum and
// refill the pair that first reaches the best for its row and step.
#ifndef VELMORA_CPU_SW_DIAGONAL_H
#define VELMORA_CPU_SW_DIAGONAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config.h"
#include "features.h"
#include "sw_scalar.h"
#include "sw_window.h"
#include "detail.h"
#include "types.h"

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// Grids whose trace fits in this many bytes keep it whole; larger ones
// recompute windows of it.
constexpr std::size_t kDiagonalMaxTraceBytes = std::size_t{4} << 20;

// Rows below which dispatch leaves AVX2 grids to the striped kernel: with
// fewer, most lanes of the two 16-row stripes filled together idle, and the
// striped kernel (lanes along b) was measured faster (e.g. 12 x 2,000).
constexpr std::size_t kDiagonalAvx2MinRows = 32;

}  // namespace sw_detail

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
namespace sw_simd {
namespace diagonal {

// The lane operations the kernel is written in. Mask: a set of lanes;
// select(m, a, b) takes b in m's lanes, a elsewhere; shift_in(v, src) moves
// every lane up one and brings src's last lane into lane 0. store_planes
// writes a step's trace masks (the kernel's Plane, kZero only if kZeroPlane)
// as kStreams words, stride apart; plane_bit reads plane k of lane l back.
// Without kZeroPlane the traceback finds H = 0 from the values it follows.
// kLateFirstStep: see fill_region. kRing: rows pass between pairs of
// stripes as whole vectors (Rows), not as the last lane of each.

#define VSD_OPS_512 VELMORA_TARGET_INLINE("avx512bw")

// 32 lanes; masks in mask registers.
struct Avx512Ops {
  using V = __m512i;
  using Mask = __mmask32;
  static constexpr int kLanes = 32;
  static constexpr std::size_t kStreams = 5;
  static constexpr bool kZeroPlane = true;
  static constexpr bool kLateFirstStep = false;
  static constexpr bool kRing = false;
  VSD_OPS_512 static V load(const int16_t* p) { return _mm512_loadu_si512(p); }
  VSD_OPS_512 static void store(int16_t* p, V v) { _mm512_storeu_si512(p, v); }
  VSD_OPS_512 static V set1(int16_t x) { return _mm512_set1_epi16(x); }
  VSD_OPS_512 static V zero() { return _mm512_setzero_si512(); }
  VSD_OPS_512 static V adds(V a, V b) { return _mm512_adds_epi16(a, b); }
  VSD_OPS_512 static V subs(V a, V b) { return _mm512_subs_epi16(a, b); }
  VSD_OPS_512 static V max(V a, V b) { return _mm512_max_epi16(a, b); }
  VSD_OPS_512 static Mask eq(V a, V b) { return _mm512_cmpeq_epi16_mask(a, b); }
  VSD_OPS_512 static Mask gt(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b); }
  // gt within the lanes of m.
  VSD_OPS_512 static Mask gt_in(Mask m, V a, V b) { return _mm512_mask_cmpgt_epi16_mask(m, a, b); }
  VSD_OPS_512 static V select(Mask m, V a, V b) { return _mm512_mask_blend_epi16(m, a, b); }
  VSD_OPS_512 static V select1(Mask m, V a, int16_t x) { return _mm512_mask_set1_epi16(a, m, x); }
  VSD_OPS_512 static Mask lane(int l) { return Mask{1} << l; }
  // The lanes l whose column t - l lies in 1 .. nc.
  VSD_OPS_512 static Mask columns(int t, int nc) {
    const Mask right = t >= 32 ? ~Mask{0} : ((Mask{1} << t) - 1);
    const Mask left_of_end =
        t - nc >= 32 ? Mask{0} : (t - nc <= 0 ? ~Mask{0} : ~((Mask{1} << (t - nc)) - 1));
    return right & left_of_end;
  }
  VSD_OPS_512 static V shift_in(V v, V src) {
    alignas(64) static constexpr int16_t kFrom[32] = {63, 0,  1,  2,  3,  4,  5,  6,
                                                      7,  8,  9,  10, 11, 12, 13, 14,
                                                      15, 16, 17, 18, 19, 20, 21, 22,
                                                      23, 24, 25, 26, 27, 28, 29, 30};
    return _mm512_permutex2var_epi16(v, _mm512_load_si512(kFrom), src);
  }
  // One stream a plane (adjacent words would be gathered into a vector
  // through general registers first).
  VSD_OPS_512 static void store_planes(uint32_t* p, std::size_t stride, Mask z, Mask d, Mask ee,
                                       Mask ex, Mask fx) {
    p[0] = z;
    p[stride] = d;
    p[2 * stride] = ee;
    p[3 * stride] = ex;
    p[4 * stride] = fx;
  }
  static unsigned plane_bit(const uint32_t* w, std::size_t stride, int k, std::size_t l) {
    return (w[static_cast<std::size_t>(k) * stride] >> l) & 1u;
  }
  // The last lane of v into *p.
  VSD_OPS_512 static void store_last(int16_t* p, V v) {
    _mm512_mask_storeu_epi16(p - 31, Mask{1} << 31, v);
  }
};

#undef VSD_OPS_512

#define VSD_OPS_256 VELMORA_TARGET_INLINE("avx2")

// 16 lanes in two 128-bit halves; masks are vectors of all-ones lanes.
struct Avx2Ops {
  using V = __m256i;
  using Mask = __m256i;
  static constexpr int kLanes = 16;
  static constexpr std::size_t kStreams = 2;
  static constexpr bool kZeroPlane = false;
  static constexpr bool kLateFirstStep = true;
  static constexpr bool kRing = true;
  VSD_OPS_256 static V load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  }
  VSD_OPS_256 static void store(int16_t* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
  }
  VSD_OPS_256 static V set1(int16_t x) { return _mm256_set1_epi16(x); }
  VSD_OPS_256 static V zero() { return _mm256_setzero_si256(); }
  VSD_OPS_256 static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
  VSD_OPS_256 static V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
  VSD_OPS_256 static V max(V a, V b) { return _mm256_max_epi16(a, b); }
  VSD_OPS_256 static Mask eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  VSD_OPS_256 static Mask gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
  VSD_OPS_256 static Mask gt_in(Mask m, V a, V b) { return _mm256_and_si256(m, gt(a, b)); }
  VSD_OPS_256 static V select(Mask m, V a, V b) { return _mm256_blendv_epi8(a, b, m); }
  VSD_OPS_256 static V select1(Mask m, V a, int16_t x) { return select(m, a, set1(x)); }
  // Masks are read from windows of these tables: ones, zeros, ones; and a
  // single one between zeros.
  static constexpr int16_t kRuns[48] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,  0,  0,
                                        0,  0,  0,  0,  0,  0,  0,  0,  -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  static constexpr int16_t kOne[33] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  VSD_OPS_256 static Mask lane(int l) { return load(kOne + 16 - l); }
  VSD_OPS_256 static Mask columns(int t, int nc) {
    // Lanes below t (column >= 1), and lanes from t - nc on (column <= nc).
    const int below = std::min(t, 16), from = std::max(0, std::min(t - nc, 16));
    return _mm256_and_si256(load(kRuns + 16 - below), load(kRuns + 32 - from));
  }
  // [src's high half, v's low half] lined up under v, shifted by one lane.
  VSD_OPS_256 static V shift_in(V v, V src) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, src, 0x03), 14);
  }
  // Planes 1 to 4 (no kZero), two a word: the byte masks of a pair packed
  // (bits 0-7 the first plane's lanes 0-7, 8-15 the second's, 16-23 and
  // 24-31 lanes 8-15).
  VSD_OPS_256 static uint32_t bytes(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
  VSD_OPS_256 static void store_planes(uint32_t* p, std::size_t stride, Mask /*z*/, Mask d,
                                       Mask ee, Mask ex, Mask fx) {
    p[0] = bytes(_mm256_packs_epi16(d, ee));
    p[stride] = bytes(_mm256_packs_epi16(ex, fx));
  }
  static unsigned plane_bit(const uint32_t* w, std::size_t stride, int k, std::size_t l) {
    const auto q = static_cast<std::size_t>(k - 1);
    return (w[q / 2 * stride] >> ((l & 7) + 8 * (q & 1) + 16 * (l >> 3))) & 1u;
  }
  VSD_OPS_256 static void store_last(int16_t* p, V v) {
    *p = static_cast<int16_t>(_mm256_extract_epi16(v, 15));
  }
};

#undef VSD_OPS_256

#define VSD_NS avx512
#define VSD_OPS Avx512Ops
#define VSD_TARGET VELMORA_TARGET("avx512bw")
#define VSD_INLINE VELMORA_TARGET_INLINE("avx512bw")
#include "sw_diagonal_impl.h"
#undef VSD_INLINE
#undef VSD_TARGET
#undef VSD_OPS
#undef VSD_NS

#define VSD_NS avx2
#define VSD_OPS Avx2Ops
#define VSD_TARGET VELMORA_TARGET("avx2")
#define VSD_INLINE VELMORA_TARGET_INLINE("avx2")
#include "sw_diagonal_impl.h"
#undef VSD_INLINE
#undef VSD_TARGET
#undef VSD_OPS
#undef VSD_NS

}  // namespace diagonal
}  // namespace sw_simd
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_DIAGONAL_H
