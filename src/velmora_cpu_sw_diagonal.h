// Local alignment in anti-diagonal stripes of 32 rows, one 16-bit lane a
// row (AVX-512BW), with the trace bits taken as each cell is computed.
//
// Stripe rows r + 1 .. r + 32 of a region; at step t lane l holds cell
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
// Trace: five mask words of 32 bits a step (H = 0, H = diagonal, H = E,
// E extends, F extends), so 5 bits a cell; the traceback derives the 4-bit
// code of sw_traceback from them. The first maximum in row-major order:
// each lane keeps its row's maximum and the first step reaching it (strict
// >), and rows are then taken in order.
#ifndef VELMORA_CPU_SW_DIAGONAL_H
#define VELMORA_CPU_SW_DIAGONAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "velmora_cpu_features.h"
#include "velmora_cpu_sw_scalar.h"
#include "velmora_cpu_types.h"

#ifdef VELMORA_HAVE_AVX2_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace sw_detail {

// Columns the diagonal kernel takes: its step index is 16 bits wide.
constexpr std::size_t kDiagonalMaxColumns = 32000;
// Grids whose trace (5 bits a cell) fits in this many bytes keep it whole.
constexpr std::size_t kDiagonalMaxTraceBytes = std::size_t{4} << 20;

inline std::size_t diagonal_trace_bytes(std::size_t n, std::size_t m) {
  return (n + 31) / 32 * (m + 32) * 5 * sizeof(uint32_t);
}

// Whether the diagonal kernel takes this grid (the caller has checked the
// 16-bit bound and the empty and too-large cases).
inline bool diagonal_fits(std::size_t n, std::size_t m) {
  return m <= kDiagonalMaxColumns && diagonal_trace_bytes(n, m) <= kDiagonalMaxTraceBytes;
}

}  // namespace sw_detail

#ifdef VELMORA_HAVE_AVX2_CODE
namespace sw_simd {
namespace diagonal {

#define VSD_TARGET __attribute__((target("avx512bw")))
#define VSD_INLINE __attribute__((target("avx512bw"), always_inline)) inline

enum Plane : int { kZero = 0, kDiagEq, kEEq, kEExt, kFExt, kPlanes };

struct Lanes {
  __m512i h, e, f, diag;  // H, E, F of the last step; H above at the last step
  __m512i best, pos;      // each lane's maximum and the first step reaching it
};

struct Consts {
  __m512i go, ge, match, mismatch, zero, shift, a;
};

// One step t. kEdge: some lane lies outside columns 1 .. nc (ramps), so the
// border lane is set and the maxima are masked to real columns. rb: b
// reversed (lane l reads b's column t - l); top_h / top_f: the row above the
// stripe, column k at index k, overwritten with the stripe's bottom row.
template <bool kEdge>
VSD_INLINE void step(Lanes& s, const Consts& c, int t, int nc, const int16_t* rb,
                     int16_t* top_h, int16_t* top_f, const int16_t* left_h,
                     const int16_t* left_e, uint32_t* planes, std::size_t stride) {
  const __m512i bv = _mm512_loadu_si512(rb + (nc + 32 - t));
  const __m512i sc = _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(c.a, bv), c.mismatch, c.match);
  const __m512i up_h = _mm512_permutex2var_epi16(s.h, c.shift, _mm512_loadu_si512(top_h + t));
  const __m512i up_f = _mm512_permutex2var_epi16(s.f, c.shift, _mm512_loadu_si512(top_f + t));
  const __m512i dg = _mm512_adds_epi16(s.diag, sc);
  const __m512i e_ext = _mm512_subs_epi16(s.e, c.ge), e_open = _mm512_subs_epi16(s.h, c.go);
  const __m512i f_ext = _mm512_subs_epi16(up_f, c.ge), f_open = _mm512_subs_epi16(up_h, c.go);
  __m512i e = _mm512_max_epi16(e_ext, e_open);
  const __m512i f = _mm512_max_epi16(f_ext, f_open);
  __m512i h = _mm512_max_epi16(_mm512_max_epi16(e, f), _mm512_max_epi16(dg, c.zero));
  __mmask32 real = ~__mmask32{0};
  if (kEdge) {
    // Lane l holds column t - l: real for 1 <= t - l <= nc.
    const __mmask32 right = t >= 32 ? ~__mmask32{0} : ((__mmask32{1} << t) - 1);
    const __mmask32 left_of_end =
        t - nc >= 32 ? __mmask32{0} : (t - nc <= 0 ? ~__mmask32{0} : ~((__mmask32{1} << (t - nc)) - 1));
    real = right & left_of_end;
    if (t < 32) {  // lane t is at column 0: the left border
      const __mmask32 lane = __mmask32{1} << t;
      h = _mm512_mask_set1_epi16(h, lane, left_h[t]);
      e = _mm512_mask_set1_epi16(e, lane, left_e[t]);
    }
  }
  // One stream a plane (adjacent words would be gathered into a vector
  // through general registers first).
  planes[kZero * stride] = _mm512_cmpeq_epi16_mask(h, c.zero);
  planes[kDiagEq * stride] = _mm512_cmpeq_epi16_mask(h, dg);
  planes[kEEq * stride] = _mm512_cmpeq_epi16_mask(h, e);
  planes[kEExt * stride] = _mm512_cmpgt_epi16_mask(e_ext, e_open);
  planes[kFExt * stride] = _mm512_cmpgt_epi16_mask(f_ext, f_open);
  const __mmask32 gain = _mm512_mask_cmpgt_epi16_mask(real, h, s.best);
  s.best = _mm512_mask_mov_epi16(s.best, gain, h);
  s.pos = _mm512_mask_set1_epi16(s.pos, gain, static_cast<int16_t>(t));
  // Lane 31's cell, column t - 31, is the stripe's bottom row.
  if (!kEdge || t >= 31) {  // steps without edges have t >= 32
    _mm512_mask_storeu_epi16(top_h + t - 62, __mmask32{1} << 31, h);
    _mm512_mask_storeu_epi16(top_f + t - 62, __mmask32{1} << 31, f);
  }
  s.diag = up_h;
  s.h = h;
  s.e = e;
  s.f = f;
}

// Fills a region of nr rows and nc columns (nc <= kDiagonalMaxColumns):
// row k of the region is a's byte a[k - 1], column k is b's byte b[k - 1]
// (a and b point at the region's first bytes). top_h / top_f: H and F of the
// row above the region at columns 0 .. nc (index 0 the corner), with 32
// writable elements before and 64 after (read, not used); on return they
// hold the region's last row. left_h / left_e: H and E of the column left of
// the region, index k for row k (1 .. nr), padded to a multiple of 32 after.
// rb: scratch of nc + 64 elements. planes: for each stripe, 5 planes of
// (nc + 32) words, one a step. When `best` is given, the region's first
// maximum in row-major order (strictly above *best) replaces *best, *bi, *bj.
VSD_TARGET inline void fill_region(const unsigned char* a, std::size_t nr, const unsigned char* b,
                                   std::size_t nc, const SWParams& p, int16_t* top_h,
                                   int16_t* top_f, const int16_t* left_h, const int16_t* left_e,
                                   int16_t* rb, uint32_t* planes, int32_t* best, std::size_t* bi,
                                   std::size_t* bj) {
  const int w = static_cast<int>(nc);
  // rb[k] = b[nc + 31 - k] where that is a column, -1 (no byte) elsewhere.
  for (int k = 0; k < w + 64; ++k) {
    const int j = w + 31 - k;
    rb[k] = (j >= 0 && j < w) ? static_cast<int16_t>(b[j]) : int16_t{-1};
  }
  alignas(64) static const int16_t kShift[32] = {32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  Consts c;
  c.go = _mm512_set1_epi16(static_cast<int16_t>(p.gap_open));
  c.ge = _mm512_set1_epi16(static_cast<int16_t>(p.gap_extend));
  c.match = _mm512_set1_epi16(static_cast<int16_t>(p.match));
  c.mismatch = _mm512_set1_epi16(static_cast<int16_t>(p.mismatch));
  c.zero = _mm512_setzero_si512();
  c.shift = _mm512_load_si512(kShift);
  const std::size_t steps = nc + 32;
  for (std::size_t r = 0; r < nr; r += 32) {
    const int rows = static_cast<int>(std::min<std::size_t>(32, nr - r));
    alignas(64) int16_t av[32];
    for (int l = 0; l < 32; ++l) av[l] = l < rows ? static_cast<int16_t>(a[r + l]) : int16_t{-2};
    c.a = _mm512_load_si512(av);
    Lanes s;
    s.h = s.e = s.f = s.diag = c.zero;
    s.best = c.zero;
    s.pos = c.zero;
    const int16_t* lh = left_h + r + 1;  // lane l's border is row r + 1 + l
    const int16_t* le = left_e + r + 1;
    uint32_t* pl = planes + r / 32 * kPlanes * steps;
    const int last = w + rows - 1;  // lane rows - 1 reaches column nc
    const int ramp_end = std::min(31, last);
    int t = 0;
    for (; t <= ramp_end; ++t) step<true>(s, c, t, w, rb, top_h, top_f, lh, le, pl + t, steps);
#pragma GCC unroll 2
    for (; t <= w; ++t) step<false>(s, c, t, w, rb, top_h, top_f, lh, le, pl + t, steps);
    for (; t <= last; ++t) step<true>(s, c, t, w, rb, top_h, top_f, lh, le, pl + t, steps);
    if (best != nullptr) {
      alignas(64) int16_t lane_best[32], lane_pos[32];
      _mm512_store_si512(lane_best, s.best);
      _mm512_store_si512(lane_pos, s.pos);
      for (int l = 0; l < rows; ++l) {
        if (lane_best[l] > *best) {
          *best = lane_best[l];
          *bi = r + l + 1;
          *bj = static_cast<std::size_t>(lane_pos[l] - l);
        }
      }
    }
  }
}

#undef VSD_INLINE
#undef VSD_TARGET

// 4-bit trace code (sw_detail's layout) of region cell (i, j), 1-based.
inline uint8_t code_at(const uint32_t* planes, std::size_t nc, std::size_t i, std::size_t j) {
  const std::size_t l = (i - 1) & 31;
  const std::size_t steps = nc + 32;
  const uint32_t* w = planes + (i - 1) / 32 * kPlanes * steps + j + l;
  auto bit = [w, l, steps](int k) { return (w[k * steps] >> l) & 1u; };
  using namespace sw_detail;
  const uint8_t hc = bit(kZero) ? kStop : bit(kDiagEq) ? kDiag : bit(kEEq) ? kFromE : kFromF;
  return static_cast<uint8_t>(hc | (bit(kEExt) ? kExtendE : 0) | (bit(kFExt) ? kExtendF : 0));
}

// Whole grid in one region with zero borders, every trace bit kept.
// Requires sw_fits_16, diagonal_fits and a non-empty grid.
inline SWResult align(const std::string& a, const std::string& b, const SWParams& p,
                      bool return_cigar) {
  SWResult out;
  const std::size_t n = a.size(), m = b.size();
  const std::size_t rows_padded = (n + 31) / 32 * 32;
  const std::size_t border = m + 1 + 96;   // 32 before, 64 after
  const std::size_t plane_words = (n + 31) / 32 * (m + 32) * kPlanes;
  // One allocation: top H, top F, left H and E (zero), b reversed, planes.
  const std::size_t shorts = 2 * border + 2 * (rows_padded + 1) + (m + 64);
  std::unique_ptr<uint32_t[]> arena(new uint32_t[plane_words + (shorts + 1) / 2 + 32]);
  uint32_t* planes = arena.get();
  int16_t* top_h = reinterpret_cast<int16_t*>(planes + plane_words);
  int16_t* top_f = top_h + border;
  int16_t* left_h = top_f + border;
  int16_t* left_e = left_h + rows_padded + 1;
  int16_t* rb = left_e + rows_padded + 1;
  std::fill(top_h, rb, int16_t{0});
  int32_t best = 0;
  std::size_t bi = 1, bj = 1;
  fill_region(reinterpret_cast<const unsigned char*>(a.data()), n,
              reinterpret_cast<const unsigned char*>(b.data()), m, p, top_h + 32, top_f + 32,
              left_h, left_e, rb, planes, &best, &bi, &bj);
  out.score = best;
  out.resolved = true;
  if (best == 0) return out;
  auto code = [planes, m](std::size_t i, std::size_t j) { return code_at(planes, m, i, j); };
  sw_detail::sw_traceback(a, b, p, return_cigar, bi, bj, code, out);
  return out;
}

}  // namespace diagonal
}  // namespace sw_simd
#endif  // VELMORA_HAVE_AVX2_CODE

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_DIAGONAL_H
