// Run-time CPU feature tests for the vector kernels. On x86-64 with GCC or
// Clang they read the word that the compiler runtime fills at start-up;
// elsewhere every feature reads as absent and the portable kernels run.
#ifndef VELMORA_CPU_FEATURES_H
#define VELMORA_CPU_FEATURES_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_X86_DISPATCH 1
#endif

// AVX2 code is left out on Windows, where GCC may spill 32-byte vectors to a
// stack that is only 16-byte aligned.
#if defined(VELMORA_X86_DISPATCH) && !defined(_WIN32)
#define VELMORA_HAVE_AVX2_CODE 1
#endif

namespace velmora_cpu {

inline bool cpu_has_sse41() {
#ifdef VELMORA_X86_DISPATCH
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

inline bool cpu_has_avx2() {
#ifdef VELMORA_HAVE_AVX2_CODE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

inline bool cpu_has_avx512bw() {
#ifdef VELMORA_HAVE_AVX2_CODE
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

inline bool always_available() { return true; }

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_FEATURES_H
