// Instruction sets the kernels are written for, and whether this CPU has
// them: probed once per process, then read from a cached table. On x86-64
// with GCC or Clang the probe asks the compiler runtime; elsewhere only the
// portable code is available.
#ifndef VELMORA_CPU_FEATURES_H
#define VELMORA_CPU_FEATURES_H

#include "config.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_X86_DISPATCH 1
#endif

// Code for 256- and 512-bit vectors (AVX2, AVX-512) is left out on Windows,
// where GCC may spill 32-byte vectors to a stack that is only 16-byte aligned.
#if defined(VELMORA_X86_DISPATCH) && !defined(_WIN32)
#define VELMORA_HAVE_WIDE_VECTOR_CODE 1
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

enum class Isa { kPortable, kSse41, kAvx2, kAvx512bw };

inline const char* isa_name(Isa isa) {
  switch (isa) {
    case Isa::kSse41: return "sse4.1";
    case Isa::kAvx2: return "avx2";
    case Isa::kAvx512bw: return "avx512bw+vl";
    default: return "portable";
  }
}

struct CpuFeatures {
  bool sse41 = false, avx2 = false, avx512bw = false;
};

inline CpuFeatures probe_cpu() {
  CpuFeatures f;
#ifdef VELMORA_X86_DISPATCH
  __builtin_cpu_init();
  f.sse41 = __builtin_cpu_supports("sse4.1");
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512bw = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#endif
#endif
  return f;
}

// Whether this CPU can run code written for `isa`. The first call probes
// (thread-safe, as any function-local static); later calls read the result.
inline bool cpu_has(Isa isa) {
  static const detail::CpuFeatures features = detail::probe_cpu();
  switch (isa) {
    case Isa::kSse41: return features.sse41;
    case Isa::kAvx2: return features.avx2;
    case Isa::kAvx512bw: return features.avx512bw;
    default: return true;
  }
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_FEATURES_H
