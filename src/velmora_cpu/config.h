// SPDX-License-Identifier: MIT
// Build settings of the core. The name of the namespace that holds every inline function of the core, by
// the instruction sets this unit is compiled for. Units built with different
// -march (or -m<isa>) flags then never share a linker-merged copy of a
// function: without it, a program could run the AVX-encoded copy that one
// unit produced on a CPU that lacks AVX, even on the portable path.
#ifndef VELMORA_CPU_CONFIG_H
#define VELMORA_CPU_CONFIG_H

#define VELMORA_CAT_(a, b) a##b
#define VELMORA_CAT(a, b) VELMORA_CAT_(a, b)

// The vector level, then one piece per other extension a compiler may use in
// scalar code; an absent piece is empty.
#if defined(__x86_64__) || defined(__i386__)
#if defined(__AVX512F__)
#define VELMORA_ISA_LEVEL isa_x86_avx512f
#elif defined(__AVX2__)
#define VELMORA_ISA_LEVEL isa_x86_avx2
#elif defined(__AVX__)
#define VELMORA_ISA_LEVEL isa_x86_avx
#elif defined(__SSE4_2__)
#define VELMORA_ISA_LEVEL isa_x86_sse42
#elif defined(__SSE4_1__)
#define VELMORA_ISA_LEVEL isa_x86_sse41
#elif defined(__SSSE3__)
#define VELMORA_ISA_LEVEL isa_x86_ssse3
#elif defined(__SSE3__)
#define VELMORA_ISA_LEVEL isa_x86_sse3
#else
#define VELMORA_ISA_LEVEL isa_x86
#endif
#if defined(__AVX512BW__) || defined(__AVX512VL__) || defined(__AVX512DQ__) || \
    defined(__AVX512CD__)
#define VELMORA_ISA_EXT1 _bwvlcd
#else
#define VELMORA_ISA_EXT1
#endif
#if defined(__AVX512VBMI__) || defined(__AVX512VBMI2__) || defined(__AVX512VNNI__) || \
    defined(__AVX512BITALG__) || defined(__AVX512VPOPCNTDQ__) || defined(__AVXVNNI__)
#define VELMORA_ISA_EXT2 _vnni
#else
#define VELMORA_ISA_EXT2
#endif
#if defined(__BMI2__)
#define VELMORA_ISA_EXT3 _bmi2
#else
#define VELMORA_ISA_EXT3
#endif
#if defined(__BMI__) || defined(__LZCNT__)
#define VELMORA_ISA_EXT4 _bmi
#else
#define VELMORA_ISA_EXT4
#endif
#if defined(__FMA__) || defined(__F16C__)
#define VELMORA_ISA_EXT5 _fma
#else
#define VELMORA_ISA_EXT5
#endif
#if defined(__POPCNT__)
#define VELMORA_ISA_EXT6 _popcnt
#else
#define VELMORA_ISA_EXT6
#endif
#if defined(__MOVBE__)
#define VELMORA_ISA_EXT7 _movbe
#else
#define VELMORA_ISA_EXT7
#endif
#elif defined(__aarch64__)
#if defined(__ARM_FEATURE_SVE2)
#define VELMORA_ISA_LEVEL isa_arm64_sve2
#elif defined(__ARM_FEATURE_SVE)
#define VELMORA_ISA_LEVEL isa_arm64_sve
#else
#define VELMORA_ISA_LEVEL isa_arm64
#endif
#if defined(__ARM_FEATURE_DOTPROD) || defined(__ARM_FEATURE_MATMUL_INT8)
#define VELMORA_ISA_EXT1 _dot
#else
#define VELMORA_ISA_EXT1
#endif
#if defined(__ARM_FEATURE_ATOMICS) || defined(__ARM_FEATURE_CRC32)
#define VELMORA_ISA_EXT2 _lse
#else
#define VELMORA_ISA_EXT2
#endif
#define VELMORA_ISA_EXT3
#define VELMORA_ISA_EXT4
#define VELMORA_ISA_EXT5
#define VELMORA_ISA_EXT6
#define VELMORA_ISA_EXT7
#else
#define VELMORA_ISA_LEVEL isa_generic
#define VELMORA_ISA_EXT1
#define VELMORA_ISA_EXT2
#define VELMORA_ISA_EXT3
#define VELMORA_ISA_EXT4
#define VELMORA_ISA_EXT5
#define VELMORA_ISA_EXT6
#define VELMORA_ISA_EXT7
#endif

// Code that may throw and code that aborts instead are different functions.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define VELMORA_EXCEPTIONS 1
#define VELMORA_ISA_EXT8
#else
#define VELMORA_ISA_EXT8 _noexcept
#endif

// e.g. isa_x86_avx2_bmi2_bmi_fma_popcnt_movbe for -march=haswell.
#define VELMORA_ISA_NAMESPACE                                                            \
  VELMORA_CAT(VELMORA_CAT(VELMORA_CAT(VELMORA_CAT(VELMORA_CAT(VELMORA_CAT(VELMORA_CAT(   \
      VELMORA_CAT(VELMORA_ISA_LEVEL, VELMORA_ISA_EXT1), VELMORA_ISA_EXT2),               \
      VELMORA_ISA_EXT3), VELMORA_ISA_EXT4), VELMORA_ISA_EXT5), VELMORA_ISA_EXT6),        \
      VELMORA_ISA_EXT7), VELMORA_ISA_EXT8)

// Functions inlined whatever the compiler's size heuristics say (in a
// kernel's inner loop a call costs more than the work): VELMORA_INLINE, and
// VELMORA_TARGET_INLINE(isa) for one compiled for an instruction set, whose
// callers must be compiled for it too; VELMORA_TARGET(isa) compiles a
// function for isa without forcing it inline.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_INLINE inline __attribute__((always_inline))
#define VELMORA_TARGET(isa) __attribute__((target(isa)))
#define VELMORA_TARGET_INLINE(isa) __attribute__((target(isa), always_inline)) inline
#else
#define VELMORA_INLINE inline
#endif

#endif  // VELMORA_CPU_CONFIG_H
