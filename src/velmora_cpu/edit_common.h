// Steps shared by the edit kernels: the argument checks that come before any
// work, and the end of a traceback.
#ifndef VELMORA_CPU_EDIT_COMMON_H
#define VELMORA_CPU_EDIT_COMMON_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config.h"
#include "detail.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

// The literal kernel's outcomes that need no matrix, in its order: smax out of
// 0..kEditMaxSmax (unresolved), both strings empty (distance 0, no op
// string), lengths whose counts do not fit (std::length_error). Returns true
// when `out` is already the answer.
inline bool edit_answered_without_matrix(std::string_view a, std::string_view b,
                                         int32_t smax, EditResult& out) {
  if (!edit_smax_in_range(smax)) return true;
  if (a.empty() && b.empty()) {
    out.score = 0;
    out.resolved = true;
    return true;
  }
  check_edit_matrix_size(a.size(), b.size());
  return false;
}

// The same, then |n - m| > smax, which no alignment can beat: the checks
// every kernel but the literal one makes before any work.
inline bool edit_answered_up_front(std::string_view a, std::string_view b, int32_t smax,
                                   EditResult& out) {
  if (edit_answered_without_matrix(a, b, smax, out)) return true;
  const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  return gap > static_cast<std::size_t>(smax);
}

// Ends a traceback that has reached row 0 (only D left) or column 0 (only I
// left): adds those letters, puts the op string (built last column first) in
// reading order and runs the self-check.
inline void finish_edit_cigar(std::string_view a, std::string_view b, std::string& cigar,
                            int64_t i, int64_t j, EditResult& out) {
  cigar.append(static_cast<std::size_t>(j), 'I');
  cigar.append(static_cast<std::size_t>(i), 'D');
  std::reverse(cigar.begin(), cigar.end());
  out.cigar = std::move(cigar);
  const CigarCheck check = check_edit_cigar_bytewise(a, b, out.score, out.cigar);
  out.rescore_ok = check.rescore_ok;
  out.wellformed_ok = check.wellformed_ok;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_COMMON_H
