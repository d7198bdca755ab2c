// Scalar local alignment with rolling rows and four trace bits per cell, plus
// the traceback over those bits that every fast local variant shares.
// Arithmetic wraps at 32 bits exactly as in reference::align_sw, so this
// kernel matches it for every parameter value.
#ifndef VELMORA_CPU_SW_SCALAR_H
#define VELMORA_CPU_SW_SCALAR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "detail.h"
#include "sw_check.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {
namespace sw_detail {

// Trace code of one cell, 4 bits. Bits 0-1: how state H leaves the cell, in
// the traceback's order of preference (H = 0 stops, then the diagonal, then
// E, else F). Bit 2: E(i, j) came from extending E(i, j - 1) (strictly better
// than opening). Bit 3: the same for F(i, j) and F(i - 1, j).
enum : uint8_t { kStop = 0, kDiag = 1, kFromE = 2, kFromF = 3, kExtendE = 4, kExtendF = 8 };

// Walks back from the best cell (bi, bj) over trace codes, following the
// literal traceback step for step, and fills coordinates, op string and
// self-check (out.score is the best score). `code_at(i, j)` gives the code of
// cell (i, j), 1 <= i, j; it is called with non-increasing i and j.
// kValues: the codes need not tell H = 0 (kStop); the walk then keeps the
// value of the state it is in, from the best score back along the
// recurrences the codes name, and stops where H is 0. The values are the
// literal's only where nothing wraps: for kernels under a lane bound.
template <bool kValues = false, class CodeAt>
void sw_traceback(std::string_view a, std::string_view b, const SWParams& params,
                  bool return_cigar, std::size_t bi, std::size_t bj, CodeAt&& code_at,
                  SWResult& out) {
  std::string ops;  // last column first
  ops.reserve(bi + bj);  // each step moves i, j or both down by one
  enum class State { kH, kE, kF };
  State state = State::kH;
  std::size_t i = bi, j = bj;
  int64_t value = out.score;  // kValues: H, E or F of (i, j) by state
  for (;;) {
    const uint8_t code = code_at(i, j);
    if (state == State::kH) {
      const uint8_t hc = code & 3;
      if (kValues ? value == 0 : hc == kStop) break;
      if (hc == kDiag) {
        const bool same = a[i - 1] == b[j - 1];
        ops.push_back(same ? 'M' : 'X');
        value -= same ? params.match : params.mismatch;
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
        value += params.gap_extend;
      } else {
        state = State::kH;
        value += params.gap_open;
      }
    } else {
      --i;
      if (i == 0) break;
      if (code & kExtendF) {
        ops.push_back('I');
        value += params.gap_extend;
      } else {
        state = State::kH;
        value += params.gap_open;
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
  sw_self_check(a, b, params, out);
}

}  // namespace sw_detail

// Row-major fill keeping one row of H and F and the running E; each cell
// leaves a 4-bit code, two cells a byte, (m + 1) / 2 bytes a row. The inner
// loop has no data-dependent branch: codes and the row maximum are taken with
// conditional moves, the two codes of a byte written together.
inline SWResult align_sw_scalar(std::string_view a, std::string_view b, SWParams params,
                                bool return_cigar) {
  using namespace sw_detail;
  // By value, so that the compiler keeps it to registers and selects.
  auto max32 = [](int32_t x, int32_t y) { return x > y ? x : y; };
  SWResult out;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (sw_answered_up_front(n, m, out)) return out;
  // Locals throughout: the byte stores of the codes may alias anything the
  // compiler cannot see is private, which would reload it every cell.
  const int32_t go = params.gap_open;
  const int32_t ge = params.gap_extend;
  const int32_t match = params.match;
  const int32_t mismatch = params.mismatch;
  // H[j], F[j] hold row i - 1 before cell (i, j) is filled and row i after;
  // column 0 stays 0, the zero border of the literal matrices.
  Vector<int32_t> h_row(m + 1, 0), f_row(m + 1, 0);
  int32_t* const H = h_row.data();
  int32_t* const F = f_row.data();
  const std::size_t row_bytes = (m + 1) / 2;
  // Every byte is written by the fill before the traceback reads it.
  std::unique_ptr<uint8_t[]> trace(new uint8_t[n * row_bytes]);
  const unsigned char* bb = reinterpret_cast<const unsigned char*>(b.data());
  int32_t best = 0;
  std::size_t bi = 1, bj = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const unsigned char ai = static_cast<unsigned char>(a[i - 1]);
    uint8_t* row = trace.get() + (i - 1) * row_bytes;
    int32_t h_diag = 0;  // H(i - 1, j - 1)
    int32_t h_left = 0, e_left = 0;
    int32_t row_best = 0;
    std::size_t row_bj = 0;
    uint8_t low = 0;  // code of the odd column j - 1 waiting for its pair
    for (std::size_t j = 1; j <= m; ++j) {
      const int32_t s = ai == bb[j - 1] ? match : mismatch;
      const int32_t e_ext = wrap_sub(e_left, ge), e_open = wrap_sub(h_left, go);
      const int32_t f_ext = wrap_sub(F[j], ge), f_open = wrap_sub(H[j], go);
      const int32_t e = max32(e_ext, e_open);
      const int32_t f = max32(f_ext, f_open);
      const int32_t dg = wrap_add(h_diag, s);
      const int32_t h = max32(max32(e, 0), max32(f, dg));
      // The H part in the traceback's order: 0 stops, then the diagonal,
      // then E, else F.
      uint32_t hc = h == e ? uint32_t{kFromE} : uint32_t{kFromF};
      hc = h == dg ? uint32_t{kDiag} : hc;
      hc = h == 0 ? uint32_t{kStop} : hc;
      const uint32_t code = hc | (e_ext > e_open ? uint32_t{kExtendE} : 0u) |
                            (f_ext > f_open ? uint32_t{kExtendF} : 0u);
      if (j & 1) {
        low = static_cast<uint8_t>(code);
      } else {
        row[(j - 1) >> 1] = static_cast<uint8_t>(low | (code << 4));
      }
      h_diag = H[j];
      H[j] = h;
      F[j] = f;
      h_left = h;
      e_left = e;
      // The first strict row maximum is the row's first cell holding it.
      row_bj = h > row_best ? j : row_bj;
      row_best = max32(row_best, h);
    }
    if (m & 1) row[m >> 1] = low;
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
    const uint8_t byte = trace[(i - 1) * row_bytes + ((j - 1) >> 1)];
    return static_cast<uint8_t>((j & 1) ? byte & 15 : byte >> 4);
  };
  sw_traceback(a, b, params, return_cigar, bi, bj, code_at, out);
  return out;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_SCALAR_H
