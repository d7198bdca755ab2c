// Literal alignment kernels: the complete dynamic-programming matrices, filled
// and traced back cell by cell. They define the results (tie order included)
// that every fast variant must reproduce, and stay compiled as the oracle.
// Beside them the banded edit oracle, the literal fill and traceback on the
// diagonals that matter, for inputs too large for the full matrix; the edit
// cell step and traceback step are shared by the two.
#ifndef VELMORA_CPU_REFERENCE_H
#define VELMORA_CPU_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "edit_common.h"
#include "detail.h"
#include "sw_check.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

// Trace code of an edit cell: the neighbour its value came from.
enum EditTrace : uint8_t { kEditDiag = 0, kEditUp = 1, kEditLeft = 2 };

struct EditCell {
  int32_t value;
  uint8_t code;
};

// One cell of the edit matrix from its three candidates: diag = S(j-1, i-1)
// + [a_i != b_j], up = S(j-1, i) + 1 (a byte of b alone, I), left = S(j, i-1)
// + 1 (a byte of a alone, D). Ties go diag, then up, then left: up must be
// strictly better to beat diag, left strictly better than that winner. The
// cap is applied after the code is chosen, so a cell below the cap carries
// the same code as it would in an uncapped fill. This step and
// edit_trace_step define the tie order that every edit kernel reproduces.
inline EditCell edit_cell(int32_t diag, int32_t up, int32_t left, int32_t cap) {
  EditCell cell{diag, kEditDiag};
  if (up < cell.value) cell = {up, kEditUp};
  if (left < cell.value) cell = {left, kEditLeft};
  if (cell.value >= cap) cell.value = cap;
  return cell;
}

// One traceback step from cell (j, i), 1 <= i, j, by its trace code: appends
// the column's letter (the op string is built last column first) and moves.
inline void edit_trace_step(uint8_t code, const unsigned char* a, const unsigned char* b,
                            int64_t& i, int64_t& j, std::string& cigar) {
  if (code == kEditDiag) {
    cigar.push_back(a[i - 1] == b[j - 1] ? 'M' : 'X');
    --i;
    --j;
  } else if (code == kEditUp) {
    cigar.push_back('I');
    --j;
  } else {
    cigar.push_back('D');
    --i;
  }
}

// One banded fill and traceback with cap k + 1, for |n - m| <= k. Diagonal
// d = i - j; the band is every d with |d| + |(n - m) - d| <= k, since an
// alignment of cost <= k through (j, i) pays at least that much. Neighbours
// outside the band read as the cap. Cells can then only come out larger than
// in the full matrix, but every cell that lies on an optimal path to a cell of
// the final path is exact, and so is its trace code (the neighbours that reach
// its value are exact, the others only grew). Returns false when the distance
// exceeds k.
inline bool edit_band_try(std::string_view a, std::string_view b, int32_t k,
                          bool return_cigar, EditResult& out) {
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t m = static_cast<int64_t>(b.size());
  const int64_t dend = n - m;
  const int64_t adend = dend < 0 ? -dend : dend;
  const int64_t slack = (k - adend) / 2;
  const int64_t dlo = std::min<int64_t>(0, dend) - slack;
  const int64_t dhi = std::max<int64_t>(0, dend) + slack;
  const int64_t width = dhi - dlo + 1;
  const int32_t cap = k + 1;

  // Rows of the band indexed by t = d - dlo, with a cap sentinel on each side.
  Vector<int32_t> prev_buf(static_cast<std::size_t>(width + 2), cap);
  Vector<int32_t> cur_buf(static_cast<std::size_t>(width + 2), cap);
  int32_t* prev = prev_buf.data() + 1;
  int32_t* cur = cur_buf.data() + 1;
  // One trace code per band cell, never zero-filled: only path cells are read,
  // and every one of them is written by the fill.
  std::unique_ptr<uint8_t[]> trace;
  if (return_cigar) trace.reset(new uint8_t[static_cast<std::size_t>((m + 1) * width)]);

  for (int64_t t = 0; t < width; ++t) {
    const int64_t i = dlo + t;  // row 0: S(0, i) = min(i, cap)
    prev[t] = (i < 0 || i > n) ? cap : static_cast<int32_t>(std::min<int64_t>(i, cap));
  }
  const auto* ua = reinterpret_cast<const unsigned char*>(a.data());
  const auto* ub = reinterpret_cast<const unsigned char*>(b.data());
  for (int64_t j = 1; j <= m; ++j) {
    // Cells of row j with 0 <= i <= n.
    const int64_t t_first = std::max<int64_t>(0, -j - dlo);
    const int64_t t_last = std::min<int64_t>(width - 1, n - j - dlo);
    cur[t_first - 1] = cap;
    int64_t row_min = INT64_MAX;  // min over the row of S + |dend - d|
    uint8_t* codes = return_cigar ? trace.get() + j * width : nullptr;
    const unsigned char bj = ub[j - 1];
    for (int64_t t = t_first; t <= t_last; ++t) {
      const int64_t i = j + dlo + t;
      int32_t best;
      if (i == 0) {
        best = static_cast<int32_t>(std::min<int64_t>(j, cap));
      } else {
        // diag = S(j-1, i-1) + [a differs from b], up = S(j-1, i) + 1,
        // left = S(j, i-1) + 1.
        const EditCell cell =
            edit_cell(prev[t] + (ua[i - 1] != bj ? 1 : 0), prev[t + 1] + 1, cur[t - 1] + 1, cap);
        best = cell.value;
        if (codes) codes[t] = cell.code;
      }
      cur[t] = best;
      const int64_t d = dlo + t;
      const int64_t rest = best + (dend > d ? dend - d : d - dend);
      if (rest < row_min) row_min = rest;
    }
    cur[t_last + 1] = cap;
    // The final path crosses every row at an exact cell whose value plus the
    // diagonals still to cross is at most the distance (Ukkonen's cut-off).
    if (row_min > k) return false;
    std::swap(prev, cur);
  }
  const int32_t corner = prev[dend - dlo];
  if (corner > k) return false;
  out.score = corner;
  out.resolved = true;
  if (!return_cigar) return true;

  std::string cigar;
  cigar.reserve(static_cast<std::size_t>(n + m));
  int64_t i = n, j = m;
  while (i > 0 && j > 0) {
    edit_trace_step(trace[static_cast<std::size_t>(j * width + (i - j - dlo))], ua, ub, i, j, cigar);
  }
  finish_edit_cigar(a, b, cigar, i, j, out);
  return true;
}

namespace reference {

// Global edit alignment under unit costs, every cell clamped at cap = smax + 1.
// Rows follow b (j), columns follow a (i); edit_cell fills each cell and
// edit_trace_step reads the alignment back. Costs (n + 1)(m + 1) cells and
// 5 bytes a cell whatever smax is.
inline EditResult align_edit(std::string_view a, std::string_view b, int32_t smax,
                             bool return_cigar) {
  EditResult out;
  if (detail::edit_answered_without_matrix(a, b, smax, out)) return out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t cols = n + 1;
  const std::size_t cells = cols * (m + 1);
  Vector<int32_t> score(cells);
  Vector<uint8_t> trace(cells);
  const int32_t cap = smax + 1;
  const auto* ua = reinterpret_cast<const unsigned char*>(a.data());
  const auto* ub = reinterpret_cast<const unsigned char*>(b.data());

  for (std::size_t i = 0; i <= n; ++i) score[i] = static_cast<int32_t>(std::min(i, static_cast<std::size_t>(cap)));
  for (std::size_t j = 0; j <= m; ++j) score[j * cols] = static_cast<int32_t>(std::min(j, static_cast<std::size_t>(cap)));

  for (std::size_t j = 1; j <= m; ++j) {
    const int32_t* prev = &score[(j - 1) * cols];
    int32_t* row = &score[j * cols];
    uint8_t* codes = &trace[j * cols];
    for (std::size_t i = 1; i <= n; ++i) {
      const detail::EditCell cell =
          detail::edit_cell(prev[i - 1] + (ua[i - 1] != ub[j - 1] ? 1 : 0), prev[i] + 1,
                            row[i - 1] + 1, cap);
      codes[i] = cell.code;
      row[i] = cell.value;
    }
  }

  const int32_t corner = score[m * cols + n];
  if (corner > smax) return out;
  out.score = corner;
  out.resolved = true;
  if (!return_cigar) return out;

  std::string cigar;
  cigar.reserve(n + m);
  int64_t i = static_cast<int64_t>(n), j = static_cast<int64_t>(m);
  while (i > 0 && j > 0) {
    detail::edit_trace_step(trace[static_cast<std::size_t>(j) * cols + static_cast<std::size_t>(i)],
                            ua, ub, i, j, cigar);
  }
  detail::finish_edit_cigar(a, b, cigar, i, j, out);
  return out;
}

// The literal kernel's record from a banded fill. Tries caps k + 1 for
// k = max(16, |n - m|), 2k + 1, ... up to smax (Ukkonen's doubling): a try
// that resolves gives the literal's answer, so the cost follows the actual
// distance. Memory is one trace byte per band cell, about (k + 1)(m + 1).
inline EditResult align_edit_banded(std::string_view a, std::string_view b, int32_t smax,
                                    bool return_cigar) {
  EditResult out;
  if (detail::edit_answered_up_front(a, b, smax, out)) return out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const int64_t adend = n > m ? static_cast<int64_t>(n - m) : static_cast<int64_t>(m - n);
  int64_t k = std::max<int64_t>(16, adend);
  for (;;) {
    const int32_t cap_k = static_cast<int32_t>(std::min<int64_t>(k, smax));
    // A failed try leaves out untouched: unresolved once k has reached smax.
    if (detail::edit_band_try(a, b, cap_k, return_cigar, out) || cap_k == smax) return out;
    k = 2 * k + 1;
  }
}

// Smith-Waterman with Gotoh's three matrices over the whole grid; rows
// follow a (i), columns follow b (j). Borders of E and F are 0, not minus
// infinity, so a gap touching the border pays min(gap_open, gap_extend) for
// its first position. All arithmetic wraps at 32 bits.
inline SWResult align_sw(std::string_view a, std::string_view b, SWParams params,
                         bool return_cigar) {
  SWResult out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (sw_answered_up_front(n, m, out)) return out;
  const std::size_t cols = m + 1;
  const std::size_t cells = (n + 1) * cols;
  Vector<int32_t> H(cells), E(cells), F(cells);
  const int32_t go = params.gap_open;
  const int32_t ge = params.gap_extend;
  auto substitution = [&](std::size_t i, std::size_t j) {
    return a[i - 1] == b[j - 1] ? params.match : params.mismatch;
  };

  int32_t best = 0;
  std::size_t bi = 1, bj = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t row = i * cols;
    const std::size_t up_row = (i - 1) * cols;
    int32_t h_left = H[row];
    int32_t e_left = E[row];
    for (std::size_t j = 1; j <= m; ++j) {
      // E: gap in a along the row ("D"); F: gap in b down the column ("I").
      const int32_t e = std::max(wrap_sub(e_left, ge), wrap_sub(h_left, go));
      const int32_t f = std::max(wrap_sub(F[up_row + j], ge), wrap_sub(H[up_row + j], go));
      const int32_t diag = wrap_add(H[up_row + j - 1], substitution(i, j));
      const int32_t h = std::max(std::max(0, e), std::max(f, diag));
      E[row + j] = e;
      F[row + j] = f;
      H[row + j] = h;
      // Strictly greater: the first cell in row-major order keeps the maximum.
      if (h > best) {
        best = h;
        bi = i;
        bj = j;
      }
      h_left = h;
      e_left = e;
    }
  }

  out.score = best;
  out.resolved = true;
  if (best == 0) return out;

  // Traceback. Ties prefer the diagonal, then E ("D"), then F ("I"); within
  // a gap, extension must be strictly better than opening to continue it.
  Vector<uint8_t> op_codes;  // 0 M, 1 X, 2 I, 3 D; last column first
  enum class State { kH, kE, kF };
  State state = State::kH;
  std::size_t i = bi, j = bj;
  for (;;) {
    const std::size_t at = i * cols + j;
    if (state == State::kH) {
      if (H[at] == 0) break;
      if (H[at] == wrap_add(H[at - cols - 1], substitution(i, j))) {
        op_codes.push_back(a[i - 1] == b[j - 1] ? 0 : 1);
        --i;
        --j;
        if (i == 0 || j == 0) break;
      } else if (H[at] == E[at]) {
        op_codes.push_back(3);
        state = State::kE;
      } else {
        op_codes.push_back(2);
        state = State::kF;
      }
    } else if (state == State::kE) {
      const int32_t extend = wrap_sub(E[at - 1], ge);
      const int32_t open = wrap_sub(H[at - 1], go);
      --j;
      if (j == 0) break;
      if (extend > open) {
        op_codes.push_back(3);
      } else {
        state = State::kH;
      }
    } else {
      const int32_t extend = wrap_sub(F[at - cols], ge);
      const int32_t open = wrap_sub(H[at - cols], go);
      --i;
      if (i == 0) break;
      if (extend > open) {
        op_codes.push_back(2);
      } else {
        state = State::kH;
      }
    }
  }
  out.start_i = static_cast<int32_t>(i);
  out.start_j = static_cast<int32_t>(j);
  out.end_i = static_cast<int32_t>(bi - 1);
  out.end_j = static_cast<int32_t>(bj - 1);
  if (!return_cigar) return out;

  static const char kLetters[4] = {'M', 'X', 'I', 'D'};
  std::string cigar;
  cigar.reserve(op_codes.size());
  for (auto it = op_codes.rbegin(); it != op_codes.rend(); ++it) cigar.push_back(kLetters[*it]);
  out.cigar = cigar;
  sw_self_check(a, b, params, out);
  return out;
}

}  // namespace reference
}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_REFERENCE_H
