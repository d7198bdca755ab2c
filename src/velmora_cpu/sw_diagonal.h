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

#include "config.h"
#include "features.h"
#include "sw_scalar.h"
#include "types.h"

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// Columns the diagonal kernel takes: its step index is 16 bits wide.
constexpr std::size_t kDiagonalMaxColumns = 32000;
// Grids whose trace (5 bits a cell) fits in this many bytes keep it whole;
// larger ones recompute windows of it.
constexpr std::size_t kDiagonalMaxTraceBytes = std::size_t{4} << 20;

inline std::size_t diagonal_trace_bytes(std::size_t n, std::size_t m) {
  return (n + 31) / 32 * (m + 32) * 5 * sizeof(uint32_t);
}

// Whether the diagonal kernel takes this grid (the caller has checked the
// 16-bit bound and the empty and too-large cases).
inline bool diagonal_fits(std::size_t /*n*/, std::size_t m) { return m <= kDiagonalMaxColumns; }

}  // namespace sw_detail

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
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
  // shift: lane 0 from lane 0 of the second source, lane l from lane l - 1;
  // shift31: lane 0 from lane 31 of the second source.
  __m512i go, ge, match, mismatch, zero, shift, shift31, a;
};

// What the score pass of a large grid keeps besides the maximum.
struct Keep {
  // H and E of columns C, 2C, .. below nc (C = 1 << col_log2 >= 32), rows
  // 1 .. nr: column k C at [(k - 1) * col_stride + row - 1].
  int16_t* col_h = nullptr;
  int16_t* col_e = nullptr;
  std::size_t col_stride = 0;
  int col_log2 = 8;
  // H and F of rows K, 2K, .. below nr (K a multiple of 64), columns 0 .. nc:
  // row k K at [(k - 1) * 2 * (nc + 1)], F after H.
  int16_t* rows = nullptr;
  std::size_t row_every = 0;
};

// One step t of a stripe. kEdge: some lane lies outside columns 1 .. nc
// (ramps), so the border lane is set and the maxima are masked to real
// columns. rb: b reversed (lane l reads b's column t - l). The row above the
// stripe enters lane 0 through `idx` from top_h / top_f (the row above in
// memory, or the stripe above's vectors in registers).
template <bool kEdge, bool kCodes>
VSD_INLINE void step(Lanes& s, const Consts& c, int t, int nc, const int16_t* rb,
                     __m512i top_h, __m512i top_f, __m512i idx, const int16_t* left_h,
                     const int16_t* left_e, uint32_t* planes, std::size_t stride) {
  const __m512i bv = _mm512_loadu_si512(rb + (nc + 32 - t));
  const __m512i sc =
      _mm512_mask_blend_epi16(_mm512_cmpeq_epi16_mask(c.a, bv), c.mismatch, c.match);
  const __m512i up_h = _mm512_permutex2var_epi16(s.h, idx, top_h);
  const __m512i up_f = _mm512_permutex2var_epi16(s.f, idx, top_f);
  const __m512i dg = _mm512_adds_epi16(s.diag, sc);
  const __m512i e_ext = _mm512_subs_epi16(s.e, c.ge), e_open = _mm512_subs_epi16(s.h, c.go);
  const __m512i f_ext = _mm512_subs_epi16(up_f, c.ge), f_open = _mm512_subs_epi16(up_h, c.go);
  __m512i e = _mm512_max_epi16(e_ext, e_open);
  const __m512i f = _mm512_max_epi16(f_ext, f_open);
  // F last: it is the one behind the lane shift.
  __m512i h = _mm512_max_epi16(_mm512_max_epi16(e, _mm512_max_epi16(dg, c.zero)), f);
  __mmask32 real = ~__mmask32{0};
  if (kEdge) {
    // Lane l holds column t - l: real for 1 <= t - l <= nc.
    const __mmask32 right = t >= 32 ? ~__mmask32{0} : ((__mmask32{1} << t) - 1);
    const __mmask32 left_of_end =
        t - nc >= 32 ? __mmask32{0}
                     : (t - nc <= 0 ? ~__mmask32{0} : ~((__mmask32{1} << (t - nc)) - 1));
    real = right & left_of_end;
    if (t < 32) {  // lane t is at column 0: the left border
      const __mmask32 lane = __mmask32{1} << t;
      h = _mm512_mask_set1_epi16(h, lane, left_h[t]);
      e = _mm512_mask_set1_epi16(e, lane, left_e[t]);
    }
  }
  if (kCodes) {
    // One stream a plane (adjacent words would be gathered into a vector
    // through general registers first).
    planes[kZero * stride] = _mm512_cmpeq_epi16_mask(h, c.zero);
    planes[kDiagEq * stride] = _mm512_cmpeq_epi16_mask(h, dg);
    planes[kEEq * stride] = _mm512_cmpeq_epi16_mask(h, e);
    planes[kEExt * stride] = _mm512_cmpgt_epi16_mask(e_ext, e_open);
    planes[kFExt * stride] = _mm512_cmpgt_epi16_mask(f_ext, f_open);
  }
  const __mmask32 gain = _mm512_mask_cmpgt_epi16_mask(real, h, s.best);
  s.best = _mm512_mask_mov_epi16(s.best, gain, h);
  s.pos = _mm512_mask_set1_epi16(s.pos, gain, static_cast<int16_t>(t));
  s.diag = up_h;
  s.h = h;
  s.e = e;
  s.f = f;
}

// A step whose edge flag is known only at run time (ramps).
template <bool kCodes>
VSD_INLINE void any_step(Lanes& s, const Consts& c, int t, int nc, const int16_t* rb,
                         __m512i top_h, __m512i top_f, __m512i idx, const int16_t* left_h,
                         const int16_t* left_e, uint32_t* planes, std::size_t stride) {
  if (t < 32 || t > nc) {
    step<true, kCodes>(s, c, t, nc, rb, top_h, top_f, idx, left_h, left_e, planes, stride);
  } else {
    step<false, kCodes>(s, c, t, nc, rb, top_h, top_f, idx, left_h, left_e, planes, stride);
  }
}

// Lane 31's cell after step t, column t - 31, into the row buffers.
VSD_INLINE void store_bottom(const Lanes& s, int t, int16_t* top_h, int16_t* top_f) {
  _mm512_mask_storeu_epi16(top_h + t - 62, __mmask32{1} << 31, s.h);
  _mm512_mask_storeu_epi16(top_f + t - 62, __mmask32{1} << 31, s.f);
}

// Column checkpoints of one stripe: lane l reaches checkpoint column c at
// step c + l; its H and E are gathered into two vectors (one masked move a
// step while a checkpoint column passes) and stored whole once lane 31 has
// reached it. (Single-lane stores into the checkpoints cost far more.)
struct Gather {
  __m512i h, e;
};

// After step t of the stripe whose lane 0 is row row0 + 1.
VSD_INLINE void keep_column(const Lanes& s, Gather& g, const Keep& k, int t, int nc,
                            std::size_t row0) {
  const int lane = t & ((1 << k.col_log2) - 1);
  if (lane >= 32) return;
  const __mmask32 bit = __mmask32{1} << lane;
  g.h = _mm512_mask_mov_epi16(g.h, bit, s.h);
  g.e = _mm512_mask_mov_epi16(g.e, bit, s.e);
  if (lane == 31) {
    const int col = t - 31;
    if (col <= 0 || col >= nc) return;
    const std::size_t at = static_cast<std::size_t>((col >> k.col_log2) - 1) * k.col_stride + row0;
    _mm512_storeu_si512(k.col_h + at, g.h);
    _mm512_storeu_si512(k.col_e + at, g.e);
  }
}

// After a stripe's last step t (when lane 31's turn at the column being
// gathered never came: the lanes below the last row are not needed).
VSD_INLINE void keep_column_end(const Gather& g, const Keep& k, int t, int nc, std::size_t row0) {
  const int lane = t & ((1 << k.col_log2) - 1);
  const int col = t - lane;
  if (lane >= 31 || col <= 0 || col >= nc) return;
  const std::size_t at = static_cast<std::size_t>((col >> k.col_log2) - 1) * k.col_stride + row0;
  _mm512_storeu_si512(k.col_h + at, g.h);
  _mm512_storeu_si512(k.col_e + at, g.e);
}

// Fills a region of nr rows and nc columns (nc <= kDiagonalMaxColumns):
// row k of the region is a's byte a[k - 1], column k is b's byte b[k - 1]
// (a and b point at the region's first bytes). top_h / top_f: H and F of the
// row above the region at columns 0 .. nc (index 0 the corner), with 32
// writable elements before and 64 after (read, not used); they are
// overwritten as the fill goes down. left_h / left_e: H and E of the column
// left of the region, index k for row k (1 .. nr), padded to a multiple of 64
// after. rb: scratch of nc + 64 elements. kCodes: planes receives, for each
// stripe, 5 planes of (nc + 32) words, one a step. When `best` is given, the
// region's first maximum in row-major order (strictly above *best) replaces
// *best, *bi, *bj. `keep` (or null) takes checkpoints.
//
// Two stripes are filled together, the lower one 31 steps behind: its lane 0
// then takes the upper one's lane 31 of the same step straight from
// registers, and the two dependency chains overlap.
template <bool kCodes>
VSD_TARGET void fill_region(const unsigned char* a, std::size_t nr, const unsigned char* b,
                            std::size_t nc, const SWParams& p, int16_t* top_h, int16_t* top_f,
                            const int16_t* left_h, const int16_t* left_e, int16_t* rb,
                            uint32_t* planes, int32_t* best, std::size_t* bi, std::size_t* bj,
                            const Keep* keep) {
  const int w = static_cast<int>(nc);
  // rb[k] = b[nc + 31 - k] where that is a column, -1 (no byte) elsewhere.
  for (int k = 0; k < w + 64; ++k) {
    const int j = w + 31 - k;
    rb[k] = (j >= 0 && j < w) ? static_cast<int16_t>(b[j]) : int16_t{-1};
  }
  alignas(64) int16_t shift[32], shift31[32];
  for (int l = 0; l < 32; ++l) shift[l] = shift31[l] = static_cast<int16_t>(l - 1);
  shift[0] = 32;
  shift31[0] = 63;
  Consts c;
  c.go = _mm512_set1_epi16(static_cast<int16_t>(p.gap_open));
  c.ge = _mm512_set1_epi16(static_cast<int16_t>(p.gap_extend));
  c.match = _mm512_set1_epi16(static_cast<int16_t>(p.match));
  c.mismatch = _mm512_set1_epi16(static_cast<int16_t>(p.mismatch));
  c.zero = _mm512_setzero_si512();
  c.shift = _mm512_load_si512(shift);
  c.shift31 = _mm512_load_si512(shift31);
  const std::size_t steps = nc + 32;
  for (std::size_t r = 0; r < nr; r += 64) {
    // Stripe A: rows r + 1 .. r + 32; stripe B (if any) the next 32.
    const int rows_a = static_cast<int>(std::min<std::size_t>(32, nr - r));
    const int rows_b = nr - r > 32 ? static_cast<int>(std::min<std::size_t>(32, nr - r - 32)) : 0;
    alignas(64) int16_t av[64];
    for (int l = 0; l < 64; ++l) {
      av[l] = l < rows_a + rows_b ? static_cast<int16_t>(a[r + l]) : int16_t{-2};
    }
    Lanes sa, sb;
    sa.h = sa.e = sa.f = sa.diag = sa.best = sa.pos = c.zero;
    sb = sa;
    Gather ga{c.zero, c.zero}, gb{c.zero, c.zero};
    Consts cb = c;
    c.a = _mm512_load_si512(av);
    cb.a = _mm512_load_si512(av + 32);
    const int16_t* lha = left_h + r + 1;  // lane l's border is row r + 1 + l
    const int16_t* lea = left_e + r + 1;
    const int16_t* lhb = lha + 32;
    const int16_t* leb = lea + 32;
    uint32_t* pa = kCodes ? planes + r / 32 * kPlanes * steps : planes;
    uint32_t* pb = kCodes ? pa + kPlanes * steps : planes;
    const int last_a = w + rows_a - 1;  // lane rows - 1 reaches column nc
    const int last_b = w + rows_b - 1;
    if (rows_b == 0) {
      for (int t = 0; t <= last_a; ++t) {
        any_step<kCodes>(sa, c, t, w, rb, _mm512_loadu_si512(top_h + t),
                         _mm512_loadu_si512(top_f + t), c.shift, lha, lea, pa + t, steps);
        if (t >= 31) store_bottom(sa, t, top_h, top_f);
        if (keep != nullptr) keep_column(sa, ga, *keep, t, w, r);
      }
      if (keep != nullptr) keep_column_end(ga, *keep, last_a, w, r);
    } else {
      // Iteration u: A at step u, B at step u - 31 (all of B's steps lie
      // within its own edges or A's: B is never past A).
      const int end = last_b + 31;
      for (int u = 0; u <= end;) {
        if (u >= 63 && u <= w) {  // both stripes clear of their edges
          for (; u <= w; ++u) {
            step<false, kCodes>(sa, c, u, w, rb, _mm512_loadu_si512(top_h + u),
                                _mm512_loadu_si512(top_f + u), c.shift, lha, lea, pa + u, steps);
            step<false, kCodes>(sb, cb, u - 31, w, rb, sa.h, sa.f, c.shift31, lhb, leb,
                                pb + u - 31, steps);
            store_bottom(sb, u - 31, top_h, top_f);
            if (keep != nullptr) {
              keep_column(sa, ga, *keep, u, w, r);
              keep_column(sb, gb, *keep, u - 31, w, r + 32);
            }
          }
          continue;
        }
        if (u <= last_a) {
          any_step<kCodes>(sa, c, u, w, rb, _mm512_loadu_si512(top_h + u),
                           _mm512_loadu_si512(top_f + u), c.shift, lha, lea, pa + u, steps);
          if (keep != nullptr) keep_column(sa, ga, *keep, u, w, r);
        }
        // Past A's last step its lane 31 is right of column nc, and so is
        // B's lane 0: what it reads there feeds no real cell.
        const int tb = u - 31;
        if (tb >= 0) {
          any_step<kCodes>(sb, cb, tb, w, rb, sa.h, sa.f, c.shift31, lhb, leb, pb + tb, steps);
          if (tb >= 31) store_bottom(sb, tb, top_h, top_f);
          if (keep != nullptr) keep_column(sb, gb, *keep, tb, w, r + 32);
        }
        ++u;
      }
      if (keep != nullptr) keep_column_end(gb, *keep, last_b, w, r + 32);
    }
    if (best != nullptr) {
      alignas(64) int16_t lane_best[64], lane_pos[64];
      _mm512_store_si512(lane_best, sa.best);
      _mm512_store_si512(lane_pos, sa.pos);
      _mm512_store_si512(lane_best + 32, sb.best);
      _mm512_store_si512(lane_pos + 32, sb.pos);
      for (int l = 0; l < rows_a + rows_b; ++l) {
        if (lane_best[l] > *best) {
          *best = lane_best[l];
          *bi = r + l + 1;
          *bj = static_cast<std::size_t>(lane_pos[l] - (l & 31));
        }
      }
    }
    if (keep != nullptr && keep->row_every != 0 && (r + 64) % keep->row_every == 0 &&
        r + 64 < nr) {
      int16_t* to = keep->rows + ((r + 64) / keep->row_every - 1) * 2 * (nc + 1);
      std::copy(top_h, top_h + nc + 1, to);
      std::copy(top_f, top_f + nc + 1, to + nc + 1);
    }
  }
}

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
inline SWResult align_whole(const std::string& a, const std::string& b, const SWParams& p,
                            bool return_cigar) {
  SWResult out;
  const std::size_t n = a.size(), m = b.size();
  const std::size_t rows_padded = (n + 63) / 64 * 64;
  const std::size_t border = m + 1 + 96;  // 32 before, 64 after
  const std::size_t plane_words = (n + 31) / 32 * (m + 32) * kPlanes;
  // One allocation: top H, top F, left H and E (zero), b reversed, planes.
  const std::size_t shorts = 2 * border + 2 * (rows_padded + 1) + (m + 64);
  std::unique_ptr<uint32_t[]> arena(new uint32_t[plane_words + (shorts + 1) / 2]);
  uint32_t* planes = arena.get();
  int16_t* top_h = reinterpret_cast<int16_t*>(planes + plane_words);
  int16_t* top_f = top_h + border;
  int16_t* left_h = top_f + border;
  int16_t* left_e = left_h + rows_padded + 1;
  int16_t* rb = left_e + rows_padded + 1;
  std::fill(top_h, rb, int16_t{0});
  int32_t best = 0;
  std::size_t bi = 1, bj = 1;
  fill_region<true>(reinterpret_cast<const unsigned char*>(a.data()), n,
                    reinterpret_cast<const unsigned char*>(b.data()), m, p, top_h + 32,
                    top_f + 32, left_h, left_e, rb, planes, &best, &bi, &bj, nullptr);
  out.score = best;
  out.resolved = true;
  if (best == 0) return out;
  auto code = [planes, m](std::size_t i, std::size_t j) { return code_at(planes, m, i, j); };
  sw_detail::sw_traceback(a, b, p, return_cigar, bi, bj, code, out);
  return out;
}

// Large grids: a score pass without trace that keeps H and F of every K-th
// row and H and E of every C-th column, then a traceback that recomputes,
// with its trace, only windows of at most K rows and C columns: the one
// holding the current cell, from the row checkpoint above it and the column
// checkpoint left of it. Both borders are exact values of the literal fill,
// so every value in a window is too. small_windows (K = 64, C = 32) puts
// many window borders in small grids, for tests.
class Windowed {
 public:
  Windowed(const std::string& a, const std::string& b, const SWParams& p, bool small_windows)
      : a_(a), b_(b), p_(p), n_(a.size()), m_(b.size()) {
    col_log2_ = small_windows ? 5 : 8;
    row_every_ = small_windows ? 64 : 256;
  }

  VSD_TARGET SWResult run(bool return_cigar) {
    SWResult out;
    const std::size_t n = n_, m = m_;
    const std::size_t cols_c = std::size_t{1} << col_log2_;
    const std::size_t rows_padded = (n + 63) / 64 * 64;
    col_stride_ = rows_padded;
    const std::size_t col_count = (m - 1) / cols_c;
    const std::size_t row_count = (n - 1) / row_every_;
    const std::size_t border = m + 1 + 96;
    // Checkpoints, then the score pass's rows and border, then one window's
    // scratch (rows and columns at most row_every_ and C) and its planes.
    const std::size_t win_border = cols_c + 1 + 96, win_rows = row_every_ + 64;
    const std::size_t shorts = 2 * col_count * col_stride_ + 2 * row_count * (m + 1) +
                               2 * border + 2 * col_stride_ + (m + 64) + 2 * win_border +
                               2 * (win_rows + 1) + (cols_c + 64);
    const std::size_t win_words = (win_rows + 31) / 32 * (cols_c + 32) * kPlanes;
    arena_.reset(new uint32_t[win_words + (shorts + 1) / 2 + 16]);
    planes_ = arena_.get();
    // The column checkpoints first, on a 64-byte boundary: whole vectors
    // are stored into them.
    const auto addr = reinterpret_cast<std::uintptr_t>(planes_ + win_words);
    int16_t* next = reinterpret_cast<int16_t*>(planes_ + win_words) + (64 - addr % 64) % 64 / 2;
    auto carve = [&next](std::size_t count) {
      int16_t* p = next;
      next += count;
      return p;
    };
    keep_.col_h = carve(col_count * col_stride_);
    keep_.col_e = carve(col_count * col_stride_);
    keep_.col_stride = col_stride_;
    keep_.col_log2 = col_log2_;
    keep_.rows = carve(2 * row_count * (m + 1));
    keep_.row_every = row_every_;
    int16_t* top_h = carve(border);
    int16_t* top_f = carve(border);
    int16_t* left_h = carve(col_stride_);
    int16_t* left_e = carve(col_stride_);
    int16_t* rb = carve(m + 64);
    win_top_h_ = carve(win_border);
    win_top_f_ = carve(win_border);
    win_left_h_ = carve(win_rows + 1);
    win_left_e_ = carve(win_rows + 1);
    win_rb_ = carve(cols_c + 64);
    std::fill(top_h, rb, int16_t{0});
    int32_t best = 0;
    std::size_t bi = 1, bj = 1;
    fill_region<false>(reinterpret_cast<const unsigned char*>(a_.data()), n,
                       reinterpret_cast<const unsigned char*>(b_.data()), m, p_, top_h + 32,
                       top_f + 32, left_h, left_e, rb, planes_, &best, &bi, &bj, &keep_);
    out.score = best;
    out.resolved = true;
    if (best == 0) return out;
    win_r0_ = n;
    win_c0_ = m;
    auto code = [this](std::size_t i, std::size_t j) {
      // The walk never moves right or down: the window holds (i, j) while
      // it lies below and right of the window's borders.
      if (i <= win_r0_ || j <= win_c0_) fill_window(i, j);
      return code_at(planes_, win_nc_, i - win_r0_, j - win_c0_);
    };
    sw_detail::sw_traceback(a_, b_, p_, return_cigar, bi, bj, code, out);
    return out;
  }

 private:
  // Rows r0 + 1 .. i and columns c0 + 1 .. j with their trace, r0 and c0
  // the checkpoints at or above and left of (i - 1, j - 1).
  VSD_TARGET void fill_window(std::size_t i, std::size_t j) {
    const std::size_t cols_c = std::size_t{1} << col_log2_;
    const std::size_t r0 = (i - 1) / row_every_ * row_every_;
    const std::size_t c0 = (j - 1) / cols_c * cols_c;
    const std::size_t nr = i - r0, nc = j - c0;
    int16_t* top_h = win_top_h_ + 32;
    int16_t* top_f = win_top_f_ + 32;
    std::fill(win_top_h_, win_top_h_ + nc + 97, int16_t{0});
    std::fill(win_top_f_, win_top_f_ + nc + 97, int16_t{0});
    if (r0 > 0) {
      const int16_t* h = keep_.rows + (r0 / row_every_ - 1) * 2 * (m_ + 1) + c0;
      const int16_t* f = h + (m_ + 1);
      std::copy(h, h + nc + 1, top_h);
      std::copy(f, f + nc + 1, top_f);
    }
    const std::size_t padded = (nr + 63) / 64 * 64;
    std::fill(win_left_h_, win_left_h_ + padded + 1, int16_t{0});
    std::fill(win_left_e_, win_left_e_ + padded + 1, int16_t{0});
    if (c0 > 0) {
      const std::size_t at = (c0 / cols_c - 1) * col_stride_ + r0;  // row r0 + 1 and on
      std::copy(keep_.col_h + at, keep_.col_h + at + nr, win_left_h_ + 1);
      std::copy(keep_.col_e + at, keep_.col_e + at + nr, win_left_e_ + 1);
    }
    fill_region<true>(reinterpret_cast<const unsigned char*>(a_.data()) + r0, nr,
                      reinterpret_cast<const unsigned char*>(b_.data()) + c0, nc, p_, top_h,
                      top_f, win_left_h_, win_left_e_, win_rb_, planes_, nullptr, nullptr,
                      nullptr, nullptr);
    win_r0_ = r0;
    win_c0_ = c0;
    win_nc_ = nc;
  }

  const std::string& a_;
  const std::string& b_;
  const SWParams p_;
  const std::size_t n_, m_;
  int col_log2_ = 8;
  std::size_t row_every_ = 256, col_stride_ = 0;
  Keep keep_;
  std::unique_ptr<uint32_t[]> arena_;
  uint32_t* planes_ = nullptr;
  int16_t *win_top_h_ = nullptr, *win_top_f_ = nullptr, *win_left_h_ = nullptr,
          *win_left_e_ = nullptr, *win_rb_ = nullptr;
  std::size_t win_r0_ = 0, win_c0_ = 0, win_nc_ = 0;
};

// Any non-empty grid within sw_fits_16 and kDiagonalMaxColumns.
inline SWResult align(const std::string& a, const std::string& b, const SWParams& p,
                      bool return_cigar) {
  if (sw_detail::diagonal_trace_bytes(a.size(), b.size()) <= sw_detail::kDiagonalMaxTraceBytes) {
    return align_whole(a, b, p, return_cigar);
  }
  Windowed kernel(a, b, p, false);
  return kernel.run(return_cigar);
}

// Every grid through the windowed traceback, in small windows (tests).
inline SWResult align_small_windows(const std::string& a, const std::string& b,
                                    const SWParams& p, bool return_cigar) {
  Windowed kernel(a, b, p, true);
  return kernel.run(return_cigar);
}

#undef VSD_INLINE
#undef VSD_TARGET

}  // namespace diagonal
}  // namespace sw_simd
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_DIAGONAL_H
