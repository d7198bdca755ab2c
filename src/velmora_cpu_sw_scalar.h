// Scalar local alignment with rolling rows and four trace bits per cell, plus
// the traceback over those bits that every fast local variant shares.
// Arithmetic wraps at 32 bits exactly as in reference::align_sw, so this
// kernel matches it for every parameter value.
#ifndef VELMORA_CPU_SW_SCALAR_H
#define VELMORA_CPU_SW_SCALAR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora_cpu_types.h"

namespace velmora_cpu {
namespace sw_detail {

// Trace code of one cell, 4 bits. Bits 0-1: how state H leaves the cell, in
// the traceback's order of preference (H = 0 stops, then the diagonal, then
// E, else F). Bit 2: E(i, j) came from extending E(i, j - 1) (strictly better
// than opening). Bit 3: the same for F(i, j) and F(i - 1, j).
enum : uint8_t { kStop = 0, kDiag = 1, kFromE = 2, kFromF = 3, kExtendE = 4, kExtendF = 8 };

inline uint8_t trace_code(int32_t h, int32_t diag, int32_t e, bool e_ext, bool f_ext) {
  const uint8_t hc = h == 0 ? kStop : h == diag ? kDiag : h == e ? kFromE : kFromF;
  return static_cast<uint8_t>(hc | (e_ext ? kExtendE : 0) | (f_ext ? kExtendF : 0));
}

// True when the grid is empty or above the cell limit; fills `out` then.
inline bool sw_trivial(std::size_t n, std::size_t m, SWResult& out) {
  if (n == 0 || m == 0) {
    out.resolved = true;
    out.score = 0;
    return true;
  }
  if (static_cast<uint64_t>(n + 1) * static_cast<uint64_t>(m + 1) >
      static_cast<uint64_t>(kSwCellLimit)) {
    out.too_large = true;
    return true;
  }
  return false;
}

// Walks back from the best cell (bi, bj) over trace codes, following the
// literal traceback step for step, and fills coordinates, op string and
// self-check. `code_at(i, j)` gives the code of cell (i, j), 1 <= i, j; it is
// called with non-increasing i and j.
template <class CodeAt>
void sw_traceback(const std::string& a, const std::string& b, const SWParams& params,
                  bool return_cigar, std::size_t bi, std::size_t bj, CodeAt&& code_at,
                  SWResult& out) {
  std::string ops;  // last column first
  enum class State { kH, kE, kF };
  State state = State::kH;
  std::size_t i = bi, j = bj;
  for (;;) {
    const uint8_t code = code_at(i, j);
    if (state == State::kH) {
      const uint8_t hc = code & 3;
      if (hc == kStop) break;
      if (hc == kDiag) {
        ops.push_back(a[i - 1] == b[j - 1] ? 'M' : 'X');
        --i;
        --j;
        if (i == 0 || j == 0) break;
      } else if (hc == kFromE) {
        ops.push_back('D');
        state = State::kE;
      } else {
        ops.push_back('I');
        state = State::kF;
      }
    } else if (state == State::kE) {
      --j;
      if (j == 0) break;
      if (code & kExtendE) {
        ops.push_back('D');
      } else {
        state = State::kH;
      }
    } else {
      --i;
      if (i == 0) break;
      if (code & kExtendF) {
        ops.push_back('I');
      } else {
        state = State::kH;
      }
    }
  }
  out.start_i = static_cast<int32_t>(i);
  out.start_j = static_cast<int32_t>(j);
  out.end_i = static_cast<int32_t>(bi - 1);
  out.end_j = static_cast<int32_t>(bj - 1);
  if (!return_cigar) return;
  std::reverse(ops.begin(), ops.end());
  out.cigar = std::move(ops);
  const OpCheck check = check_sw_ops(a, b, params, out.score, out.start_i, out.start_j,
                                     out.end_i, out.end_j, out.cigar);
  out.rescore_ok = check.rescore_ok;
  out.wellformed_ok = check.wellformed_ok;
}

}  // namespace sw_detail

// Row-major fill keeping one row of H and F and the running E; each cell
// leaves a 4-bit code, two cells a byte (n * m / 2 bytes in all).
inline SWResult align_sw_scalar(const std::string& a, const std::string& b, SWParams params,
                                bool return_cigar) {
  using namespace sw_detail;
  SWResult out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (sw_trivial(n, m, out)) return out;
  const int32_t go = params.gap_open;
  const int32_t ge = params.gap_extend;
  // H[j], F[j] hold row i - 1 before cell (i, j) is filled and row i after;
  // column 0 stays 0, the zero border of the literal matrices.
  std::vector<int32_t> H(m + 1, 0), F(m + 1, 0);
  std::vector<uint8_t> trace((n * m + 1) / 2, 0);
  int32_t best = 0;
  std::size_t bi = 1, bj = 1;
  std::size_t cell = 0;  // (i - 1) * m + (j - 1)
  for (std::size_t i = 1; i <= n; ++i) {
    const unsigned char ai = static_cast<unsigned char>(a[i - 1]);
    int32_t h_diag = 0;  // H(i - 1, j - 1)
    int32_t h_left = 0, e_left = 0;
    int32_t row_best = 0;
    std::size_t row_bj = 0;
    for (std::size_t j = 1; j <= m; ++j, ++cell) {
      const int32_t s = ai == static_cast<unsigned char>(b[j - 1]) ? params.match
                                                                  : params.mismatch;
      const int32_t e_ext = wrap_sub(e_left, ge), e_open = wrap_sub(h_left, go);
      const int32_t f_ext = wrap_sub(F[j], ge), f_open = wrap_sub(H[j], go);
      const int32_t e = std::max(e_ext, e_open);
      const int32_t f = std::max(f_ext, f_open);
      const int32_t dg = wrap_add(h_diag, s);
      const int32_t h = std::max(std::max(0, e), std::max(f, dg));
      const uint8_t code = trace_code(h, dg, e, e_ext > e_open, f_ext > f_open);
      trace[cell >> 1] |= static_cast<uint8_t>(code << ((cell & 1) * 4));
      h_diag = H[j];
      H[j] = h;
      F[j] = f;
      h_left = h;
      e_left = e;
      if (h > row_best) {
        row_best = h;
        row_bj = j;
      }
    }
    // The first strict row maximum is the row's first cell holding it.
    if (row_best > best) {
      best = row_best;
      bi = i;
      bj = row_bj;
    }
  }
  out.score = best;
  out.resolved = true;
  if (best == 0) return out;
  auto code_at = [&](std::size_t i, std::size_t j) {
    const std::size_t c = (i - 1) * m + (j - 1);
    return static_cast<uint8_t>((trace[c >> 1] >> ((c & 1) * 4)) & 15);
  };
  sw_traceback(a, b, params, return_cigar, bi, bj, code_at, out);
  return out;
}

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_SCALAR_H
