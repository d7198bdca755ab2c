// Literal alignment kernels: the complete dynamic-programming matrices, filled
// and traced back cell by cell. They define the results (tie order included)
// that every fast variant must reproduce, and stay compiled as the oracle.
#ifndef VELMORA_CPU_REFERENCE_H
#define VELMORA_CPU_REFERENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora_cpu_types.h"

namespace velmora_cpu {
namespace reference {

// Global edit alignment under unit costs, every cell clamped at cap = smax + 1.
// Rows follow b (j), columns follow a (i). Among the neighbours that give a
// cell's smallest value the diagonal is taken first, then up, then left.
// Costs (n + 1)(m + 1) cells and 5 bytes a cell whatever smax is.
inline EditResult align_edit(const std::string& a, const std::string& b, int32_t smax,
                             bool return_cigar) {
  EditResult out;
  if (!edit_smax_in_range(smax)) return out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n == 0 && m == 0) {
    out.score = 0;
    out.resolved = true;
    return out;
  }
  check_edit_matrix_size(n, m);
  const std::size_t cols = n + 1;
  const std::size_t cells = cols * (m + 1);
  std::vector<int32_t> score(cells);
  std::vector<uint8_t> trace(cells);
  enum : uint8_t { kDiag = 0, kUp = 1, kLeft = 2 };
  const int32_t cap = smax + 1;

  for (std::size_t i = 0; i <= n; ++i) score[i] = static_cast<int32_t>(std::min<std::size_t>(i, cap));
  for (std::size_t j = 0; j <= m; ++j) score[j * cols] = static_cast<int32_t>(std::min<std::size_t>(j, cap));

  for (std::size_t j = 1; j <= m; ++j) {
    const int32_t* prev = &score[(j - 1) * cols];
    int32_t* row = &score[j * cols];
    uint8_t* codes = &trace[j * cols];
    int32_t left_value = row[0];
    for (std::size_t i = 1; i <= n; ++i) {
      const int32_t up = prev[i] + 1;
      const int32_t diag = prev[i - 1] + (a[i - 1] != b[j - 1] ? 1 : 0);
      const int32_t left = left_value + 1;
      // up must be strictly better to beat diag, left strictly better than
      // that winner: ties go diag, then up, then left.
      int32_t best = diag;
      uint8_t code = kDiag;
      if (up < best) {
        best = up;
        code = kUp;
      }
      if (left < best) {
        best = left;
        code = kLeft;
      }
      // The cap is applied after the code is chosen, so a cell below the cap
      // carries the same code as it would in an uncapped fill.
      if (best >= cap) best = cap;
      codes[i] = code;
      row[i] = best;
      left_value = best;
    }
  }

  const int32_t corner = score[m * cols + n];
  if (corner > smax) return out;
  out.score = corner;
  out.resolved = true;
  if (!return_cigar) return out;

  std::string ops;
  std::size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0) {
      const uint8_t code = trace[j * cols + i];
      if (code == kDiag) {
        ops.push_back(a[i - 1] == b[j - 1] ? 'M' : 'X');
        --i;
        --j;
      } else if (code == kUp) {
        ops.push_back('I');
        --j;
      } else {
        ops.push_back('D');
        --i;
      }
    } else if (i == 0) {
      ops.push_back('I');
      --j;
    } else {
      ops.push_back('D');
      --i;
    }
  }
  std::reverse(ops.begin(), ops.end());
  out.cigar = ops;
  const OpCheck check = check_edit_ops_bytewise(a, b, out.score, out.cigar);
  out.rescore_ok = check.rescore_ok;
  out.wellformed_ok = check.wellformed_ok;
  return out;
}

// Smith-Waterman with Gotoh's three matrices over the whole grid; rows
// follow a (i), columns follow b (j). Borders of E and F are 0, not minus
// infinity, so a gap touching the border pays min(gap_open, gap_extend) for
// its first position. All arithmetic wraps at 32 bits.
inline SWResult align_sw(const std::string& a, const std::string& b, SWParams params,
                         bool return_cigar) {
  SWResult out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (sw_answered_up_front(n, m, out)) return out;
  const std::size_t cols = m + 1;
  const std::size_t cells = (n + 1) * cols;
  std::vector<int32_t> H(cells), E(cells), F(cells);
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
  std::vector<uint8_t> op_codes;  // 0 M, 1 X, 2 I, 3 D; last column first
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
  std::string ops;
  ops.reserve(op_codes.size());
  for (auto it = op_codes.rbegin(); it != op_codes.rend(); ++it) ops.push_back(kLetters[*it]);
  out.cigar = ops;
  const OpCheck check = check_sw_ops(a, b, params, out.score, out.start_i, out.start_j,
                                     out.end_i, out.end_j, out.cigar);
  out.rescore_ok = check.rescore_ok;
  out.wellformed_ok = check.wellformed_ok;
  return out;
}

}  // namespace reference
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_REFERENCE_H
