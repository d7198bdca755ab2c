// SPDX-License-Identifier: MIT
// What the anti-diagonal local kernels (sw_diagonal.h, sw_portable.h) share
// around their fills, written once: the whole-grid traceback, the windowed
// traceback of large grids, and the records a fill reads and writes. Each
// kernel supplies its fill as a policy class (below, `Fill`); the striped
// kernel's window mode (sw_striped_impl.h) uses the windows with the AVX-512
// fill and borders of its own.
//
// A Fill has:
//   Word, plane_words(nr, nc)   the trace: words of a region of nr x nc cells
//   kMaxTraceBytes              grids whose trace fits keep it whole
//   kValues                     the codes do not tell H = 0 (sw_traceback)
//   kRowPad                     left borders are read up to the rows rounded
//                               up to a multiple of it (index padded + 1)
//   kSmallRows, kSmallColLog2   window size of the small-windows test rows
//   top_elements(nc), top_at()  a top border buffer for nc columns: its
//                               length, and column x (0 .. nc) in it
//   rb_elements(nc)             length of the fill's scratch
//   fill<kCodes, kKeep>(region, p, planes, best, keep)
//   code_at(planes, nc, i, j)   4-bit code (sw_traceback's) of region cell
//                               (i, j), 1-based
#ifndef VELMORA_CPU_SW_WINDOW_H
#define VELMORA_CPU_SW_WINDOW_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config.h"
#include "detail.h"
#include "sw_scalar.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// Columns an anti-diagonal kernel takes: its step index is 16 bits wide.
constexpr std::size_t kDiagonalMaxColumns = 32000;

// Whether an anti-diagonal kernel takes this grid (the caller has checked
// the 16-bit bound and the empty and too-large cases).
inline bool diagonal_fits(std::size_t /*n*/, std::size_t m) { return m <= kDiagonalMaxColumns; }

}  // namespace sw_detail

namespace sw_window {

// What the score pass of a large grid keeps besides the maximum.
struct Keep {
  // H and E of columns C, 2C, .. below nc (C = 1 << col_log2), rows 1 ..
  // nr: column k C at [(k - 1) * col_stride + row - 1].
  int16_t* col_h = nullptr;
  int16_t* col_e = nullptr;
  // Scratch of top_elements(nc), for a fill that gathers the column
  // checkpoints from the vectors it stores (the portable one).
  int16_t* e_steps = nullptr;
  std::size_t col_stride = 0;
  int col_log2 = 8;
  // H and F of rows K, 2K, .. below nr (K a multiple of the fill's rows a
  // pass), columns 0 .. nc: row k K at [(k - 1) * 2 * (nc + 1)], F after H.
  int16_t* rows = nullptr;
  std::size_t row_every = 0;
};

// A region of nr rows and nc columns and its borders: row k of the region
// is a[k - 1], column k is b[k - 1]. top_h / top_f: buffers of
// top_elements(nc) holding H and F of the row above the region at columns
// 0 .. nc (column 0 the corner), where top_at puts them; the fill may
// overwrite them. left_h / left_e: H and E of the column left of the region,
// index k for row k (1 .. nr), zero-padded after. rb: scratch of
// rb_elements(nc).
struct Region {
  const unsigned char* a;
  std::size_t nr;
  const unsigned char* b;
  std::size_t nc;
  int16_t* top_h;
  int16_t* top_f;
  const int16_t* left_h;
  const int16_t* left_e;
  int16_t* rb;
};

// The first maximum in row-major order: its score and cell (1-based).
struct Best {
  int32_t score = 0;
  std::size_t i = 1, j = 1;
};

// A string's bytes as the kernels read them.
inline const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

inline std::size_t round_up(std::size_t x, std::size_t k) { return (x + k - 1) / k * k; }

// One allocation: `words` trace words, then int16 arrays carved in turn,
// the first on a 64-byte boundary (whole vectors are stored into them).
// Nothing is initialised: pages are touched only when used.
template <class Word>
class Arena {
 public:
  Arena(std::size_t words, std::size_t shorts) {
    const std::size_t word_units = (words * sizeof(Word) + 3) / 4;
    store_.reset(new uint32_t[word_units + (shorts + 1) / 2 + 16]);
    planes_ = reinterpret_cast<Word*>(store_.get());
    const auto addr = reinterpret_cast<std::uintptr_t>(store_.get() + word_units);
    next_ = reinterpret_cast<int16_t*>(store_.get() + word_units) + (64 - addr % 64) % 64 / 2;
  }
  Word* planes() const { return planes_; }
  int16_t* carve(std::size_t count) {
    int16_t* p = next_;
    next_ += count;
    return p;
  }

 private:
  std::unique_ptr<uint32_t[]> store_;
  Word* planes_;
  int16_t* next_;
};

// Whole grid in one region with zero borders, every trace bit kept.
// Requires sw_fits_16, the fill's column bound and a non-empty grid.
template <class Fill>
SWResult align_whole(std::string_view a, std::string_view b, const SWParams& p,
                     bool return_cigar) {
  using Word = typename Fill::Word;
  SWResult out;
  const std::size_t n = a.size(), m = b.size();
  const std::size_t top = Fill::top_elements(m), left = round_up(n, Fill::kRowPad) + 1;
  Arena<Word> arena(Fill::plane_words(n, m), 2 * top + 2 * left + Fill::rb_elements(m));
  Word* planes = arena.planes();
  int16_t* top_h = arena.carve(top);
  int16_t* top_f = arena.carve(top);
  int16_t* left_h = arena.carve(left);
  int16_t* left_e = arena.carve(left);
  int16_t* rb = arena.carve(Fill::rb_elements(m));
  std::fill(top_h, rb, int16_t{0});
  Best best;
  Fill::template fill<true, false>({bytes(a), n, bytes(b), m, top_h, top_f, left_h, left_e, rb},
                                   p, planes, &best, nullptr);
  out.score = best.score;
  out.resolved = true;
  if (best.score == 0) return out;
  auto code = [planes, m](std::size_t i, std::size_t j) { return Fill::code_at(planes, m, i, j); };
  sw_detail::sw_traceback<Fill::kValues>(a, b, p, return_cigar, best.i, best.j, code, out);
  return out;
}

// The traceback's windows: the trace of at most `rows` rows and `cols`
// columns, recomputed around the current cell from the row checkpoint above
// it and the column checkpoint left of it (checkpoints every `rows` rows and
// `cols` columns). Both borders are exact values of the literal fill, so
// every value in a window is too. `Borders` gives them:
//   row(r0, c0, nc, put)     put(x, H, F) of row r0 > 0 at columns c0 + x
//   column(r0, c0, nr, put)  put(x, H, E) of column c0 > 0 at rows r0 + x,
//                            x in 1 .. nr
// (what a Borders leaves out is the grid's zero border).
template <class Fill>
class Windows {
 public:
  using Word = typename Fill::Word;

  Windows(std::string_view a, std::string_view b, const SWParams& p, std::size_t rows,
          std::size_t cols)
      : a_(a),
        b_(b),
        p_(p),
        rows_(rows),
        cols_(cols),
        top_(Fill::top_elements(cols)),
        left_(round_up(rows, Fill::kRowPad) + 1),
        arena_(Fill::plane_words(round_up(rows, Fill::kRowPad), cols),
               2 * top_ + 2 * left_ + Fill::rb_elements(cols)),
        r0_(a.size()),
        c0_(b.size()) {
    top_h_ = arena_.carve(top_);
    top_f_ = arena_.carve(top_);
    left_h_ = arena_.carve(left_);
    left_e_ = arena_.carve(left_);
    rb_ = arena_.carve(Fill::rb_elements(cols));
  }

  // The windows' trace words. A fill that keeps no trace still steps a
  // pointer through them (never writing): the score pass gets these.
  Word* planes() const { return arena_.planes(); }

  // Code of grid cell (i, j); refills the window when it does not hold it.
  template <class Borders>
  VELMORA_INLINE uint8_t code(std::size_t i, std::size_t j, const Borders& borders) {
    // The walk never moves right or down: the window holds (i, j) while it
    // lies below and right of the window's borders.
    if (i <= r0_ || j <= c0_) fill(i, j, borders);
    return Fill::code_at(arena_.planes(), nc_, i - r0_, j - c0_);
  }

 private:
  // Rows r0 + 1 .. i and columns c0 + 1 .. j with their trace, r0 and c0
  // the checkpoints at or above and left of (i - 1, j - 1).
  template <class Borders>
  void fill(std::size_t i, std::size_t j, const Borders& borders) {
    const std::size_t r0 = (i - 1) / rows_ * rows_;
    const std::size_t c0 = (j - 1) / cols_ * cols_;
    const std::size_t nr = i - r0, nc = j - c0;
    int16_t* top_h = top_h_;
    int16_t* top_f = top_f_;
    std::fill(top_h, top_h + Fill::top_elements(nc), int16_t{0});
    std::fill(top_f, top_f + Fill::top_elements(nc), int16_t{0});
    if (r0 > 0) {
      borders.row(r0, c0, nc, [top_h, top_f](std::size_t x, int16_t h, int16_t f) {
        Fill::top_at(top_h, x) = h;
        Fill::top_at(top_f, x) = f;
      });
    }
    int16_t* left_h = left_h_;
    int16_t* left_e = left_e_;
    const std::size_t padded = round_up(nr, Fill::kRowPad);
    std::fill(left_h, left_h + padded + 1, int16_t{0});
    std::fill(left_e, left_e + padded + 1, int16_t{0});
    if (c0 > 0) {
      borders.column(r0, c0, nr, [left_h, left_e](std::size_t x, int16_t h, int16_t e) {
        left_h[x] = h;
        left_e[x] = e;
      });
    }
    Fill::template fill<true, false>(
        {bytes(a_) + r0, nr, bytes(b_) + c0, nc, top_h, top_f, left_h, left_e, rb_}, p_,
        arena_.planes(), nullptr, nullptr);
    r0_ = r0;
    c0_ = c0;
    nc_ = nc;
  }

  std::string_view a_;
  std::string_view b_;
  const SWParams p_;
  const std::size_t rows_, cols_, top_, left_;
  Arena<Word> arena_;
  int16_t *top_h_, *top_f_, *left_h_, *left_e_, *rb_;
  std::size_t r0_, c0_, nc_ = 0;  // the window held: its corner and width
};

// The checkpoints a score pass keeps (Keep) as the windows' borders, for a
// grid of m columns.
class KeptBorders {
 public:
  KeptBorders(const Keep& keep, std::size_t m) : keep_(keep), m_(m) {}

  template <class Put>
  void row(std::size_t r0, std::size_t c0, std::size_t nc, Put&& put) const {
    const int16_t* h = keep_.rows + (r0 / keep_.row_every - 1) * 2 * (m_ + 1) + c0;
    const int16_t* f = h + (m_ + 1);
    for (std::size_t x = 0; x <= nc; ++x) put(x, h[x], f[x]);
  }

  template <class Put>
  void column(std::size_t r0, std::size_t c0, std::size_t nr, Put&& put) const {
    // Row r0 + 1 and on.
    const std::size_t at = ((c0 >> keep_.col_log2) - 1) * keep_.col_stride + r0;
    for (std::size_t x = 1; x <= nr; ++x) put(x, keep_.col_h[at + x - 1], keep_.col_e[at + x - 1]);
  }

 private:
  const Keep& keep_;
  const std::size_t m_;
};

// Large grids: a score pass without trace that keeps H and F of every K-th
// row and H and E of every C-th column (K = 256, C = 256), then a traceback
// through windows of at most K rows and C columns. small_windows (the
// fill's kSmallRows and kSmallColLog2) puts many window borders in small
// grids, for tests.
template <class Fill>
SWResult align_windowed(std::string_view a, std::string_view b, const SWParams& p,
                        bool return_cigar, bool small_windows) {
  SWResult out;
  const std::size_t n = a.size(), m = b.size();
  Keep keep;
  keep.col_log2 = small_windows ? Fill::kSmallColLog2 : 8;
  keep.row_every = small_windows ? Fill::kSmallRows : 256;
  const std::size_t cols = std::size_t{1} << keep.col_log2;
  keep.col_stride = round_up(n, Fill::kRowPad);
  const std::size_t col_count = (m - 1) / cols;
  const std::size_t row_count = (n - 1) / keep.row_every;
  const std::size_t top = Fill::top_elements(m), left = keep.col_stride + 1;
  // The column checkpoints first (on the 64-byte boundary), the row
  // checkpoints, then the score pass's borders and scratch.
  Arena<typename Fill::Word> arena(0, 2 * col_count * keep.col_stride +
                                          2 * row_count * (m + 1) + 3 * top + 2 * left +
                                          Fill::rb_elements(m));
  keep.col_h = arena.carve(col_count * keep.col_stride);
  keep.col_e = arena.carve(col_count * keep.col_stride);
  keep.rows = arena.carve(2 * row_count * (m + 1));
  keep.e_steps = arena.carve(top);
  int16_t* top_h = arena.carve(top);
  int16_t* top_f = arena.carve(top);
  int16_t* left_h = arena.carve(left);
  int16_t* left_e = arena.carve(left);
  int16_t* rb = arena.carve(Fill::rb_elements(m));
  std::fill(top_h, rb, int16_t{0});
  Windows<Fill> windows(a, b, p, keep.row_every, cols);
  Best best;
  Fill::template fill<false, true>({bytes(a), n, bytes(b), m, top_h, top_f, left_h, left_e, rb},
                                   p, windows.planes(), &best, &keep);
  out.score = best.score;
  out.resolved = true;
  if (best.score == 0) return out;
  const KeptBorders borders(keep, m);
  auto code = [&windows, &borders](std::size_t i, std::size_t j) {
    return windows.code(i, j, borders);
  };
  sw_detail::sw_traceback<Fill::kValues>(a, b, p, return_cigar, best.i, best.j, code, out);
  return out;
}

// Bytes of the whole trace of an n x m grid.
template <class Fill>
std::size_t trace_bytes(std::size_t n, std::size_t m) {
  return Fill::plane_words(n, m) * sizeof(typename Fill::Word);
}

// Any non-empty grid within sw_fits_16 and the fill's column bound: whole
// while the trace fits kMaxTraceBytes, else in windows.
template <class Fill>
SWResult align(std::string_view a, std::string_view b, const SWParams& p, bool return_cigar) {
  if (trace_bytes<Fill>(a.size(), b.size()) <= Fill::kMaxTraceBytes) {
    return align_whole<Fill>(a, b, p, return_cigar);
  }
  return align_windowed<Fill>(a, b, p, return_cigar, false);
}

// Every grid through the windowed traceback, in small windows (tests).
template <class Fill>
SWResult align_small_windows(std::string_view a, std::string_view b, const SWParams& p,
                             bool return_cigar) {
  return align_windowed<Fill>(a, b, p, return_cigar, true);
}

}  // namespace sw_window
}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_WINDOW_H
