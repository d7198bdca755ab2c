// Banded scalar edit kernel: the literal fill and traceback restricted to the
// diagonals that an alignment of cost <= smax can touch. Same comparisons,
// same tie order, same record as reference::align_edit; kept as the oracle for
// inputs too large for the literal kernel's full matrix.
#ifndef VELMORA_CPU_EDIT_BAND_H
#define VELMORA_CPU_EDIT_BAND_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velmora_cpu_edit_common.h"
#include "velmora_cpu_types.h"

namespace velmora_cpu {
namespace detail {

// One banded fill and traceback with cap k + 1, for |n - m| <= k. Diagonal
// d = i - j; the band is every d with |d| + |(n - m) - d| <= k, since an
// alignment of cost <= k through (j, i) pays at least that much. Neighbours
// outside the band read as the cap. Cells can then only come out larger than
// in the full matrix, but every cell that lies on an optimal path to a cell of
// the final path is exact, and so is its trace code (the neighbours that reach
// its value are exact, the others only grew). Returns false when the distance
// exceeds k.
inline bool edit_band_try(const std::string& a, const std::string& b, int32_t k,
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
  std::vector<int32_t> prev_buf(static_cast<std::size_t>(width + 2), cap);
  std::vector<int32_t> cur_buf(static_cast<std::size_t>(width + 2), cap);
  int32_t* prev = prev_buf.data() + 1;
  int32_t* cur = cur_buf.data() + 1;
  // One trace code per band cell, never zero-filled: only path cells are read,
  // and every one of them is written by the fill.
  std::unique_ptr<uint8_t[]> trace;
  if (return_cigar) trace.reset(new uint8_t[static_cast<std::size_t>((m + 1) * width)]);
  enum : uint8_t { kDiag = 0, kUp = 1, kLeft = 2 };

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
        // up = S(j-1, i) + 1, diag = S(j-1, i-1) + [a differs from b],
        // left = S(j, i-1) + 1; ties go diag, then up, then left.
        const int32_t up = prev[t + 1] + 1;
        const int32_t diag = prev[t] + (ua[i - 1] != bj ? 1 : 0);
        const int32_t left = cur[t - 1] + 1;
        best = diag;
        uint8_t code = kDiag;
        if (up < best) {
          best = up;
          code = kUp;
        }
        if (left < best) {
          best = left;
          code = kLeft;
        }
        if (best >= cap) best = cap;
        if (codes) codes[t] = code;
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

  std::string ops;
  ops.reserve(static_cast<std::size_t>(n + m));
  int64_t i = n, j = m;
  while (i > 0 && j > 0) {
    const uint8_t code = trace[static_cast<std::size_t>(j * width + (i - j - dlo))];
    if (code == kDiag) {
      ops.push_back(ua[i - 1] == ub[j - 1] ? 'M' : 'X');
      --i;
      --j;
    } else if (code == kUp) {
      ops.push_back('I');
      --j;
    } else {
      ops.push_back('D');
      --i;
    }
  }
  finish_edit_ops(a, b, ops, i, j, out);
  return true;
}

}  // namespace detail

namespace reference {

// The literal kernel's record from a banded fill. Tries caps k + 1 for
// k = max(16, |n - m|), 2k + 1, ... up to smax (Ukkonen's doubling): a try
// that resolves gives the literal's answer, so the cost follows the actual
// distance. Memory is one trace byte per band cell, about (k + 1)(m + 1).
inline EditResult align_edit_banded(const std::string& a, const std::string& b, int32_t smax,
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

}  // namespace reference
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_BAND_H
