// The edit kernel's registry: every variant of the capped edit alignment, in
// the order dispatch (registry.h) tries them for align_edit.
// Every row returns the same record as reference::align_edit.
#ifndef VELMORA_CPU_EDIT_H
#define VELMORA_CPU_EDIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "edit_wfa.h"
#include "features.h"
#include "reference.h"
#include "registry.h"
#include "detail.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

using EditVariant = Variant<EditResult, int32_t>;

// What dispatch may choose: the wavefront kernel (its memory does not grow
// with n * m), with AVX2 match extension where the CPU has it. Every row
// accepts every input.
inline const std::vector<EditVariant>& edit_variants() {
  static const std::vector<EditVariant> table = {
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
      {"wfa_avx2", Isa::kAvx2, 8, accepts_any<int32_t>, align_edit_wfa_avx2},
#endif
      {"wfa", Isa::kPortable, 0, accepts_any<int32_t>, align_edit_wfa},
  };
  return table;
}

// Rows dispatch never takes, which the tests run beside the ones above: the
// banded oracle, and the literal kernel last.
inline const std::vector<EditVariant>& edit_test_variants() {
  static const std::vector<EditVariant> table = {
      {"banded", Isa::kPortable, 0, accepts_any<int32_t>, reference::align_edit_banded},
      {"reference", Isa::kPortable, 0, accepts_any<int32_t>, reference::align_edit},
  };
  return table;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_H
