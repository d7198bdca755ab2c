// Implementations of the capped edit alignment and the choice among them.
// Every variant returns the same record as reference::align_edit.
#ifndef VELMORA_CPU_EDIT_H
#define VELMORA_CPU_EDIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "velmora_cpu_edit_band.h"
#include "velmora_cpu_edit_wfa.h"
#include "velmora_cpu_features.h"
#include "velmora_cpu_reference.h"
#include "velmora_cpu_types.h"

namespace velmora_cpu {

struct EditVariant {
  const char* name;
  bool (*available)();  // whether this CPU can run it
  EditResult (*align)(const std::string& a, const std::string& b, int32_t smax,
                      bool return_cigar);
};

// Every implementation, the reference first; tests run each one directly.
inline const std::vector<EditVariant>& edit_variants() {
  static const std::vector<EditVariant> variants = {
      {"reference", always_available, reference::align_edit},
      {"banded", always_available, reference::align_edit_banded},
      {"wfa", always_available, align_edit_wfa},
#ifdef VELMORA_HAVE_AVX2_CODE
      {"wfa_avx2", cpu_has_avx2, align_edit_wfa_avx2},
#endif
  };
  return variants;
}

// The fastest variant for these inputs on this CPU: the wavefront kernel,
// whose memory does not grow with n * m, with AVX2 match extension where the
// CPU has it.
inline EditResult align_edit_dispatch(const std::string& a, const std::string& b, int32_t smax,
                                      bool return_cigar) {
#ifdef VELMORA_HAVE_AVX2_CODE
  if (cpu_has_avx2()) return align_edit_wfa_avx2(a, b, smax, return_cigar);
#endif
  return align_edit_wfa(a, b, smax, return_cigar);
}

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_H
