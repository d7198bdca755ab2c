// SPDX-License-Identifier: MIT
// The public records, scoring parameters and limits of the velmora alignment
// kernels; their internals are in detail.h. Standard C++17 only; no R or Rcpp
// header may be included here.
#ifndef VELMORA_CPU_TYPES_H
#define VELMORA_CPU_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config.h"

namespace velmora_cpu {

// Result of a capped global edit alignment. `score` is written only when
// `resolved`; `cigar` holds one letter per alignment column:
// M equal pair, X differing pair, I a byte of b only, D a byte of a only.
struct EditResult {
  int32_t score = -1;
  bool resolved = false;
  std::string cigar;
  bool rescore_ok = false;
  bool wellformed_ok = false;
};

// Local affine-gap scoring. `match` and `mismatch` are added to a score,
// `gap_open` and `gap_extend` subtracted: a gap of k positions costs
// gap_open + (k - 1) * gap_extend. Any value is accepted, negatives included.
// With gap_extend > gap_open, opening a new gap beats extending one, so a run
// of k gap letters in the op string is scored as k gaps opened in a row,
// k * gap_open: the score can exceed what reading the run as one gap gives,
// and rescore_ok (which reads it so) is false for such an alignment.
struct SWParams {
  int32_t match;
  int32_t mismatch;
  int32_t gap_open;
  int32_t gap_extend;
};

// Result of a local alignment. Coordinates are 0-based and inclusive into a
// (_i) and b (_j); -1 in all four means there is no alignment. In `cigar`,
// I consumes a byte of a and D a byte of b (the reverse of EditResult).
struct SWResult {
  int32_t score = -1;
  bool resolved = false;
  std::string cigar;
  int32_t start_i = -1;
  int32_t start_j = -1;
  int32_t end_i = -1;
  int32_t end_j = -1;
  bool rescore_ok = false;
  bool wellformed_ok = false;
  bool too_large = false;
};

// The limits of the kernels. The R layer keeps copies of the first two
// (R/limits.R).

// Largest smax, the cap of the edit distance; an smax outside 0..kEditMaxSmax
// gives an unresolved record.
constexpr int32_t kEditMaxSmax = 511;

// Largest grid, in cells per matrix, that the local kernel accepts.
constexpr int64_t kSwCellLimit = int64_t{1} << 26;

// Longest string the edit kernel takes: n + 1 and m + 1 must fit a signed
// 32-bit count (2^31 - 2).
constexpr std::size_t kMaxEditLength = 0x7FFFFFFE;

// Whether smax lies in 0..kEditMaxSmax.
inline namespace VELMORA_ISA_NAMESPACE {
inline bool edit_smax_in_range(int32_t smax) {
  return static_cast<uint32_t>(smax) <= static_cast<uint32_t>(kEditMaxSmax);
}
}  // namespace VELMORA_ISA_NAMESPACE

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_TYPES_H
