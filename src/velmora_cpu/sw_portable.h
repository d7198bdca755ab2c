// Local alignment in anti-diagonal stripes of 8 rows, one 16-bit lane a row,
// written in the compiler's generic vectors (GCC and Clang vector
// extensions): x86-64 compiles it to SSE2 and 64-bit ARM to NEON, with no
// target attributes and no -m flags, so it runs on every CPU those compilers
// build for.
//
// The design of sw_diagonal.h on 8 lanes: at step t lane l of a
// stripe holds cell (r + 1 + l, t - l); E comes from the same lane at step
// t - 1, F and H above from lane l - 1 at step t - 1 (lane 0 reads the row
// above the stripe), H diagonal from the previous step's "above" vector.
// Every cell is computed once from its three neighbours as the literal fill
// does, so there is no lazy loop. The arithmetic wraps instead of saturating:
// under sw_fits_16 no real cell's value or intermediate leaves
// [-(go + ge), k M + M] (see sw_fits_16), so wrapping and saturating agree on
// every real cell. Lanes left of column 0, right of the last column or below
// the last row feed no real cell; they are masked out of the maxima.
//
// Trace: a byte a cell (H = 0, H = diagonal, H = E, E extends, F extends),
// two steps of a stripe in one 16-byte store.
#ifndef VELMORA_CPU_SW_PORTABLE_H
#define VELMORA_CPU_SW_PORTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "config.h"
#include "sw_scalar.h"
#include "sw_window.h"
#include "detail.h"
#include "types.h"

#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_HAVE_PORTABLE_VECTORS 1
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// Grids whose trace (a byte a cell) fits in this many bytes keep it whole;
// larger ones recompute windows of it. Measured on 10% related pairs, the
// two break even near 1,000 x 1,000, where the trace outgrows the L2 cache.
constexpr std::size_t kPortableMaxTraceBytes = std::size_t{1} << 20;

}  // namespace sw_detail

#ifdef VELMORA_HAVE_PORTABLE_VECTORS
namespace sw_simd {
namespace portable {

typedef int16_t V __attribute__((vector_size(16)));
typedef uint16_t VU __attribute__((vector_size(16)));

// Wrapping arithmetic (through unsigned lanes: signed overflow is undefined).
inline V add(V x, V y) { return (V)((VU)x + (VU)y); }
inline V sub(V x, V y) { return (V)((VU)x - (VU)y); }
// The conditional form: compilers turn it into one instruction (pmaxsw,
// smax), the bitwise select into three.
inline V vmax(V x, V y) { return x > y ? x : y; }
inline V splat(int x) {
  const int16_t s = static_cast<int16_t>(x);
  return V{s, s, s, s, s, s, s, s};
}
inline V load(const int16_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// {from[7], x[0], .., x[6]}: a one-lane shift (SSE2 byte shifts, NEON ext).
// GCC lowers its generic shuffle to lane moves through general registers on
// SSE2, so there the shift is written as one on a 128-bit lane.
inline V shift_in(V x, V from) {
#if defined(__clang__)
  return __builtin_shufflevector(x, from, 15, 0, 1, 2, 3, 4, 5, 6);
#elif defined(__x86_64__)
  __extension__ typedef unsigned __int128 Wide __attribute__((vector_size(16)));
  return (V)(((Wide)x << 16) | ((Wide)from >> 112));
#else
  return __builtin_shuffle(x, from, V{15, 0, 1, 2, 3, 4, 5, 6});
#endif
}

// {*p, x[0], .., x[6]}; p - 7 .. p are readable.
VELMORA_INLINE V shift_in_at(V x, const int16_t* p) {
#if defined(__x86_64__) && !defined(__clang__)
  __extension__ typedef unsigned __int128 Wide __attribute__((vector_size(16)));
  V r = (V)((Wide)x << 16);
  r[0] = *p;
  return r;
#else
  return shift_in(x, load(p - 7));
#endif
}

struct Lanes {
  V h, e, f, diag;  // H, E, F of the last step; H above at the last step
  V best;           // each lane's maximum
  V since;          // steps since the last step that raised it (the first to reach it)
};

struct Consts {
  V go, ge, diff, mismatch, zero, one, nc, lane;  // diff: match - mismatch
};

using sw_window::Best;
using sw_window::Keep;
using sw_window::Region;

// One step t of a stripe whose lanes hold bytes `a`, with H and F above
// already shifted in. kEdge: some lane lies outside columns 1 .. nc (ramps),
// so the lane at column 0 takes the left border and the maxima are masked to
// real columns. rb: b reversed (lane l reads b's column t - l). Returns the
// trace bits (kCodes), shifted left by kShift.
template <bool kEdge, bool kCodes, int kShift>
VELMORA_INLINE V step(Lanes& s, const Consts& c, V a, int t, const int16_t* rb, V up_h, V up_f,
                  const int16_t* left_h, const int16_t* left_e) {
  const V bv = load(rb - t);
  const V dg = add(s.diag, add(c.mismatch, (a == bv) & c.diff));
  const V e_ext = sub(s.e, c.ge), e_open = sub(s.h, c.go);
  const V f_ext = sub(up_f, c.ge), f_open = sub(up_h, c.go);
  V e = vmax(e_ext, e_open);
  const V f = vmax(f_ext, f_open);
  V h = vmax(vmax(e, vmax(dg, c.zero)), f);
  V real_h = h;
  if (kEdge) {
    const V col = splat(t) - c.lane;
    real_h = h & ((col > c.zero) & (col <= c.nc));
    if (t < 8) {  // lane t is at column 0: the left border
      const V border = c.lane == splat(t);
      h = (border & splat(left_h[t])) | (~border & h);
      e = (border & splat(left_e[t])) | (~border & e);
    }
  }
  V code = c.zero;
  if (kCodes) {
    auto bit = [](V mask, int k) { return mask & splat(k << kShift); };
    code = bit(h == c.zero, 1) | bit(h == dg, 2) | bit(h == e, 4) | bit(e_ext > e_open, 8) |
           bit(f_ext > f_open, 16);
  }
  const V gain = real_h > s.best;
  s.best = vmax(s.best, real_h);
  s.since = add(s.since, c.one) & ~gain;
  s.diag = up_h;
  s.h = h;
  s.e = e;
  s.f = f;
  return code;
}

// The row between two stripes, as whole vectors: the upper stripe stores
// its H (or F) vector of step t at [8 t], whose lane 7 is column t - 7; so
// column j of its last row is element top_slot(j), where the lower stripe
// reads it at step j, before its own step j + 7 overwrites it. A vector
// store a step instead of a lane extraction and a 2-byte store.
inline std::size_t top_slot(std::size_t j) { return (j + 7) * 8 + 7; }
inline std::size_t top_elements(std::size_t nc) { return (nc + 16) * 8; }

// One step t of a stripe, with the row above read from and the stripe's
// vectors written to top_h / top_f, and to e_steps (kKeep).
template <bool kEdge, bool kCodes, bool kKeep, int kShift>
VELMORA_INLINE V advance(Lanes& s, const Consts& c, V a, int t, const int16_t* rb, int16_t* top_h,
                     int16_t* top_f, const int16_t* left_h, const int16_t* left_e,
                     int16_t* e_steps) {
  const std::size_t at = top_slot(static_cast<std::size_t>(t));
  const V code = step<kEdge, kCodes, kShift>(s, c, a, t, rb, shift_in_at(s.h, top_h + at),
                                     shift_in_at(s.f, top_f + at), left_h, left_e);
  std::memcpy(top_h + static_cast<std::size_t>(t) * 8, &s.h, sizeof s.h);
  std::memcpy(top_f + static_cast<std::size_t>(t) * 8, &s.f, sizeof s.f);
  if (kKeep) std::memcpy(e_steps + static_cast<std::size_t>(t) * 8, &s.e, sizeof s.e);
  return code;
}

// Steps t and t + 1, their codes in the low and high bytes of the words at
// `codes`.
template <bool kEdge, bool kCodes, bool kKeep>
VELMORA_INLINE void two_steps(Lanes& s, const Consts& c, V a, int t, const int16_t* rb,
                          int16_t* top_h, int16_t* top_f, const int16_t* left_h,
                          const int16_t* left_e, int16_t* e_steps, uint16_t* codes) {
  const V even =
      advance<kEdge, kCodes, kKeep, 0>(s, c, a, t, rb, top_h, top_f, left_h, left_e, e_steps);
  const V odd =
      advance<kEdge, kCodes, kKeep, 8>(s, c, a, t + 1, rb, top_h, top_f, left_h, left_e, e_steps);
  if (kCodes) {
    const V both = even | odd;
    std::memcpy(codes, &both, sizeof both);
  }
}

// Steps of a stripe over nc columns, two to a word of trace.
inline std::size_t step_pairs(std::size_t nc) { return (nc + 9) / 2; }

// Regions (sw_window::Region) hold the row above at top_slot(column) of
// top_elements(nc) elements, and are padded to a multiple of 8 rows after;
// rb is scratch of nc + 16 elements.

// Fills region g (nc <= kDiagonalMaxColumns). kCodes: planes receives
// Fill::plane_words(nr, nc) words: for
// each stripe, step_pairs(nc) times 8 words, lane l's word holding its code
// of the even step in the low byte and of the odd step in the high one.
// When `best` is given, the region's first maximum in row-major order
// (strictly above best->score) replaces *best. kKeep: `keep` takes
// checkpoints.
//
// One stripe at a time: the chain from one step to the next (shift, open,
// maximum) is shorter than a step's work, and a second stripe in flight
// would not fit SSE2's 16 registers.
template <bool kCodes, bool kKeep>
void fill_region(const Region& g, const SWParams& p, uint16_t* planes, Best* best,
                 const Keep* keep) {
  // Locals: the stores of the fill may alias anything reached through g.
  const unsigned char* const a = g.a;
  const unsigned char* const b = g.b;
  const std::size_t nr = g.nr, nc = g.nc;
  int16_t* const top_h = g.top_h;
  int16_t* const top_f = g.top_f;
  const int16_t* const left_h = g.left_h;
  const int16_t* const left_e = g.left_e;
  int16_t* const rb = g.rb;
  const int w = static_cast<int>(nc);
  // rb[k] = b[nc + 7 - k] where that is a column, -1 (no byte) elsewhere.
  for (int k = 0; k < w + 16; ++k) {
    const int j = w + 7 - k;
    rb[k] = (j >= 0 && j < w) ? static_cast<int16_t>(b[j]) : int16_t{-1};
  }
  const int16_t* rb_at = rb + w + 8;  // step t loads from rb_at - t
  Consts c;
  c.go = splat(p.gap_open);
  c.ge = splat(p.gap_extend);
  c.diff = sub(splat(p.match), splat(p.mismatch));
  c.mismatch = splat(p.mismatch);
  c.zero = splat(0);
  c.one = splat(1);
  c.nc = splat(w);
  c.lane = V{0, 1, 2, 3, 4, 5, 6, 7};
  int16_t* const e_steps = kKeep ? keep->e_steps : nullptr;
  const std::size_t pairs = step_pairs(nc);
  const int steps = static_cast<int>(2 * pairs);  // 0 .. nc + 7, and one more if odd
  for (std::size_t r = 0; r < nr; r += 8) {
    V av = splat(-2);  // lanes past nr hold a byte no column has
    for (int l = 0; l < 8; ++l) {
      const std::size_t row = r + static_cast<std::size_t>(l);
      if (row < nr) av[l] = static_cast<int16_t>(a[row]);
    }
    Lanes s;
    s.h = s.e = s.f = s.diag = s.best = s.since = c.zero;
    const int16_t* lh = left_h + r + 1;  // lane l's border is row r + 1 + l
    const int16_t* le = left_e + r + 1;
    uint16_t* pl = kCodes ? planes + r / 8 * pairs * 8 : planes;
    // Ramp-up, every lane on a column, ramp-down: three loops, so that the
    // middle one carries no test of the edges.
    const int clear_end = std::max(8, (w + 1) & ~1);  // pairs t, t + 1 <= nc
    int t = 0;
    for (; t < 8; t += 2, pl += 8) {
      two_steps<true, kCodes, kKeep>(s, c, av, t, rb_at, top_h, top_f, lh, le, e_steps, pl);
    }
    for (; t < clear_end; t += 2, pl += 8) {
      two_steps<false, kCodes, kKeep>(s, c, av, t, rb_at, top_h, top_f, lh, le, e_steps, pl);
    }
    for (; t < steps; t += 2, pl += 8) {
      two_steps<true, kCodes, kKeep>(s, c, av, t, rb_at, top_h, top_f, lh, le, e_steps, pl);
    }
    if (best != nullptr) {
      for (int l = 0; l < 8 && r + static_cast<std::size_t>(l) < nr; ++l) {
        if (s.best[l] > best->score) {
          best->score = s.best[l];
          best->i = r + static_cast<std::size_t>(l) + 1;
          best->j = static_cast<std::size_t>(steps - 1 - s.since[l] - l);
        }
      }
    }
    if (kKeep) {
      // Lane l passed checkpoint column k at step k + l: H and E there are
      // in the step vectors, which the next stripe has not overwritten yet.
      const std::size_t every = std::size_t{1} << keep->col_log2;
      for (std::size_t col = every; col < nc; col += every) {
        int16_t* to_h = keep->col_h + (col / every - 1) * keep->col_stride + r;
        int16_t* to_e = keep->col_e + (col / every - 1) * keep->col_stride + r;
        for (std::size_t l = 0; l < 8; ++l) {
          to_h[l] = top_h[(col + l) * 8 + l];
          to_e[l] = e_steps[(col + l) * 8 + l];
        }
      }
    }
    if (kKeep && keep->row_every != 0 && (r + 8) % keep->row_every == 0 && r + 8 < nr) {
      int16_t* to = keep->rows + ((r + 8) / keep->row_every - 1) * 2 * (nc + 1);
      for (std::size_t j = 0; j <= nc; ++j) {
        to[j] = top_h[top_slot(j)];
        to[nc + 1 + j] = top_f[top_slot(j)];
      }
    }
  }
}

// The fill as sw_window's templates take it (sw_window.h lists the members).
struct Fill {
  using Word = uint16_t;
  static constexpr std::size_t kMaxTraceBytes = sw_detail::kPortableMaxTraceBytes;
  static constexpr bool kValues = false;
  static constexpr std::size_t kRowPad = 16;
  static constexpr std::size_t kSmallRows = 32;
  static constexpr int kSmallColLog2 = 4;

  static std::size_t plane_words(std::size_t nr, std::size_t nc) {
    return (nr + 7) / 8 * step_pairs(nc) * 8;
  }
  static std::size_t top_elements(std::size_t nc) { return portable::top_elements(nc); }
  static int16_t& top_at(int16_t* top, std::size_t x) { return top[top_slot(x)]; }
  static std::size_t rb_elements(std::size_t nc) { return nc + 16; }

  template <bool kCodes, bool kKeep>
  static void fill(const Region& g, const SWParams& p, uint16_t* planes, Best* best,
                   const Keep* keep) {
    fill_region<kCodes, kKeep>(g, p, planes, best, keep);
  }

  static uint8_t code_at(const uint16_t* planes, std::size_t nc, std::size_t i, std::size_t j) {
    using namespace sw_detail;
    const std::size_t lane = (i - 1) & 7, t = j + lane;
    const unsigned word = planes[((i - 1) / 8 * step_pairs(nc) + t / 2) * 8 + lane];
    const unsigned bits = (t & 1) ? word >> 8 : word & 255;
    const uint8_t hc = (bits & 1) ? kStop : (bits & 2) ? kDiag : (bits & 4) ? kFromE : kFromF;
    return static_cast<uint8_t>(hc | ((bits & 8) ? kExtendE : 0) | ((bits & 16) ? kExtendF : 0));
  }
};

// Any non-empty grid within sw_fits_16 and kDiagonalMaxColumns.
inline SWResult align(std::string_view a, std::string_view b, const SWParams& p,
                      bool return_cigar) {
  return sw_window::align<Fill>(a, b, p, return_cigar);
}

// Every grid through the windowed traceback, in small windows (tests).
inline SWResult align_small_windows(std::string_view a, std::string_view b,
                                    const SWParams& p, bool return_cigar) {
  return sw_window::align_small_windows<Fill>(a, b, p, return_cigar);
}

}  // namespace portable
}  // namespace sw_simd
#endif  // VELMORA_HAVE_PORTABLE_VECTORS

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_PORTABLE_H
