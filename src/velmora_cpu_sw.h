// Implementations of the local affine-gap alignment and the choice among
// them. Every variant returns the same record as reference::align_sw.
#ifndef VELMORA_CPU_SW_H
#define VELMORA_CPU_SW_H

#include <string>
#include <vector>

#include "velmora_cpu_features.h"
#include "velmora_cpu_reference.h"
#include "velmora_cpu_types.h"

namespace velmora_cpu {

struct SwVariant {
  const char* name;
  bool (*available)();  // whether this CPU can run it
  SWResult (*align)(const std::string& a, const std::string& b, SWParams params,
                    bool return_cigar);
};

// Every implementation, the reference first; tests run each one directly.
inline const std::vector<SwVariant>& sw_variants() {
  static const std::vector<SwVariant> variants = {
      {"reference", always_available, reference::align_sw},
  };
  return variants;
}

// The fastest variant for these inputs on this CPU.
inline SWResult align_sw_dispatch(const std::string& a, const std::string& b, SWParams params,
                                  bool return_cigar) {
  return reference::align_sw(a, b, params, return_cigar);
}

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_H
