// velmora's alignment core: the two kernels callers use, each dispatching
// over its registry, and through the includes the records, the scoring
// parameters, the registries and the literal kernels. Standard C++17 only, so
// that the kernels build and are tested without R.
#ifndef VELMORA_CPU_H
#define VELMORA_CPU_H

#include <cstdint>
#include <string>

#include "velmora_cpu/config.h"
#include "velmora_cpu/edit.h"
#include "velmora_cpu/reference.h"
#include "velmora_cpu/sw.h"
#include "velmora_cpu/types.h"

namespace velmora_cpu {
inline namespace VELMORA_ISA_NAMESPACE {

// Edit distance of a and b under unit costs, reported when it is at most
// smax (0..kEditMaxSmax); an smax outside that range gives an unresolved
// record. With return_cigar, one optimal alignment chosen by the fixed tie
// order (diagonal, then I, then D, read from the end) and its self-check.
// Throws std::length_error when a length does not fit a signed 32-bit count,
// std::bad_alloc when memory runs out.
inline EditResult align_edit(const std::string& a, const std::string& b, int32_t smax,
                             bool return_cigar) {
  return detail::dispatch(detail::edit_variants(), a, b, smax, return_cigar);
}

// Best local alignment of a and b under affine gaps; grids above
// kSwCellLimit cells are declined with too_large. The traceback always runs
// (it gives the start coordinates); return_cigar adds the op string and its
// self-check. Throws only std::bad_alloc.
inline SWResult align_sw(const std::string& a, const std::string& b, SWParams params,
                         bool return_cigar) {
  return detail::dispatch(detail::sw_variants(), a, b, params, return_cigar);
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_H
