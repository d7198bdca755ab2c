// SPDX-License-Identifier: MIT
// The definitions of the public functions (declared and documented in
// velmora_cpu.h): inline in every unit of the header-only form, compiled once
// into the library of the compiled form (cpp/library/velmora_cpu.cpp).
#ifndef VELMORA_CPU_API_H
#define VELMORA_CPU_API_H

#include <cstdint>
#include <string>
#include <string_view>

#include "config.h"
#include "edit.h"
#include "registry.h"
#include "sw.h"
#include "types.h"

namespace velmora_cpu {
inline namespace VELMORA_API_NAMESPACE {

// Hands the inputs to detail::dispatch over edit_variants(). In that table the AVX2 wavefront row
// comes first when wide vector code is built, then the portable "wfa" row. Each of those rows
// first rejects an out-of-range smax, answers two empty strings with 0, and refuses oversized
// lengths.
VELMORA_API_INLINE EditResult align_edit(std::string_view a, std::string_view b, int32_t smax,
                                         bool return_cigar) {
  return detail::dispatch(detail::edit_variants(), a, b, smax, return_cigar);
}
VELMORA_API_INLINE EditResult align_edit(const std::string& a, const std::string& b,
                                         int32_t smax, bool return_cigar) {
  return align_edit(std::string_view(a), std::string_view(b), smax, return_cigar);
}
// std::string_view of a const char* stops at the first zero byte, so bytes after one are never
// aligned. Strings that hold zero bytes need the std::string or string_view form.
VELMORA_API_INLINE EditResult align_edit(const char* a, const char* b, int32_t smax,
                                         bool return_cigar) {
  return align_edit(std::string_view(a), std::string_view(b), smax, return_cigar);
}

VELMORA_API_INLINE SWResult align_sw(std::string_view a, std::string_view b, SWParams params,
                                     bool return_cigar) {
  // Uses the same dispatch as align_edit, over the local-alignment table with the scoring
  // parameters in place of smax.
  return detail::dispatch(detail::sw_variants(), a, b, params, return_cigar);
}
VELMORA_API_INLINE SWResult align_sw(const std::string& a, const std::string& b,
                                     SWParams params, bool return_cigar) {
  return align_sw(std::string_view(a), std::string_view(b), params, return_cigar);
}
VELMORA_API_INLINE SWResult align_sw(const char* a, const char* b, SWParams params,
                                     bool return_cigar) {
  return align_sw(std::string_view(a), std::string_view(b), params, return_cigar);
}

// Returns the name of the row detail::choose picks from edit_variants() for these inputs, without
// running a kernel. The names are string literals in a static table, so the pointer never dangles.
VELMORA_API_INLINE const char* edit_kernel_name(std::string_view a, std::string_view b,
                                                int32_t smax) {
  return detail::choose(detail::edit_variants(), a, b, smax).name;
}
VELMORA_API_INLINE const char* sw_kernel_name(std::string_view a, std::string_view b,
                                              SWParams params) {
  return detail::choose(detail::sw_variants(), a, b, params).name;
}

}  // namespace VELMORA_API_NAMESPACE
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_API_H
