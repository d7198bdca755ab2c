// Implementations of the local affine-gap alignment and the choice among
// them. Every variant returns the same record as reference::align_sw.
#ifndef VELMORA_CPU_SW_H
#define VELMORA_CPU_SW_H

#include <string>
#include <vector>

#include "velmora_cpu_features.h"
#include "velmora_cpu_reference.h"
#include "velmora_cpu_sw_diagonal.h"
#include "velmora_cpu_sw_scalar.h"
#include "velmora_cpu_sw_striped.h"
#include "velmora_cpu_types.h"

namespace velmora_cpu {

struct SwVariant {
  const char* name;
  bool (*available)();  // whether this CPU can run it
  SWResult (*align)(const std::string& a, const std::string& b, SWParams params,
                    bool return_cigar);
};

#ifdef VELMORA_X86_DISPATCH
// Vector entry points. Each takes any input: where its lane width's bound
// does not hold it runs the scalar kernel instead.
#define VELMORA_SW_ENTRY(name, ns, ops, fits)                                            \
  inline SWResult name(const std::string& a, const std::string& b, SWParams params,      \
                       bool return_cigar) {                                              \
    SWResult out;                                                                        \
    if (sw_answered_up_front(a.size(), b.size(), out)) return out;                       \
    if (!sw_detail::fits(a.size(), b.size(), params)) {                                  \
      return align_sw_scalar(a, b, params, return_cigar);                                \
    }                                                                                    \
    return sw_simd::ns::align<sw_simd::ops>(a, b, params, return_cigar);                 \
  }
VELMORA_SW_ENTRY(align_sw_sse41_16, sse41, Sse16, sw_fits_16)
VELMORA_SW_ENTRY(align_sw_sse41_32, sse41, Sse32, sw_fits_32)
#ifdef VELMORA_HAVE_AVX2_CODE
VELMORA_SW_ENTRY(align_sw_avx2_16, avx2, Avx16, sw_fits_16)
VELMORA_SW_ENTRY(align_sw_avx2_32, avx2, Avx32, sw_fits_32)
VELMORA_SW_ENTRY(align_sw_avx512_16, avx512, Avx512_16, sw_fits_16)
VELMORA_SW_ENTRY(align_sw_avx512_32, avx512, Avx512_32, sw_fits_32)
// Anti-diagonal stripes where they apply (16-bit bound and width), else the
// striped 16-bit kernel, which falls back in turn. small_windows: grids of
// every size take the windowed traceback with small windows (tests).
inline SWResult align_sw_avx512_diagonal_any(const std::string& a, const std::string& b,
                                             SWParams params, bool return_cigar,
                                             bool small_windows) {
  SWResult out;
  if (sw_answered_up_front(a.size(), b.size(), out)) return out;
  if (sw_detail::sw_fits_16(a.size(), b.size(), params) &&
      sw_detail::diagonal_fits(a.size(), b.size())) {
    return sw_simd::diagonal::align(a, b, params, return_cigar, small_windows);
  }
  return align_sw_avx512_16(a, b, params, return_cigar);
}
inline SWResult align_sw_avx512_diagonal(const std::string& a, const std::string& b,
                                         SWParams params, bool return_cigar) {
  return align_sw_avx512_diagonal_any(a, b, params, return_cigar, false);
}
inline SWResult align_sw_avx512_diagonal_windows(const std::string& a, const std::string& b,
                                                 SWParams params, bool return_cigar) {
  return align_sw_avx512_diagonal_any(a, b, params, return_cigar, true);
}
// The striped 16-bit kernel with its windowed traceback on every grid, in
// windows of 16 columns: the traceback's window borders under test.
inline SWResult align_sw_avx512_16_windows(const std::string& a, const std::string& b,
                                           SWParams params, bool return_cigar) {
  SWResult out;
  if (sw_answered_up_front(a.size(), b.size(), out)) return out;
  if (!sw_detail::sw_fits_16(a.size(), b.size(), params)) {
    return align_sw_scalar(a, b, params, return_cigar);
  }
  return sw_simd::avx512::align<sw_simd::Avx512_16>(a, b, params, return_cigar, true);
}
#endif
#undef VELMORA_SW_ENTRY
#endif  // VELMORA_X86_DISPATCH

// Every implementation, the reference first; tests run each one directly.
inline const std::vector<SwVariant>& sw_variants() {
  static const std::vector<SwVariant> variants = {
      {"reference", always_available, reference::align_sw},
      {"scalar", always_available, align_sw_scalar},
#ifdef VELMORA_X86_DISPATCH
      {"sse41_16", cpu_has_sse41, align_sw_sse41_16},
      {"sse41_32", cpu_has_sse41, align_sw_sse41_32},
#ifdef VELMORA_HAVE_AVX2_CODE
      {"avx2_16", cpu_has_avx2, align_sw_avx2_16},
      {"avx2_32", cpu_has_avx2, align_sw_avx2_32},
      {"avx512_16", cpu_has_avx512bw, align_sw_avx512_16},
      {"avx512_32", cpu_has_avx512bw, align_sw_avx512_32},
      {"avx512_diagonal", cpu_has_avx512bw, align_sw_avx512_diagonal},
      {"avx512_16_windows", cpu_has_avx512bw, align_sw_avx512_16_windows},
      {"avx512_diagonal_windows", cpu_has_avx512bw, align_sw_avx512_diagonal_windows},
#endif
#endif
  };
  return variants;
}

// The fastest variant for these inputs on this CPU: 16-bit lanes where the
// bound proves them safe, else 32-bit, else the scalar wrap-around kernel.
inline SWResult align_sw_dispatch(const std::string& a, const std::string& b, SWParams params,
                                  bool return_cigar) {
  SWResult out;
  if (sw_answered_up_front(a.size(), b.size(), out)) return out;
#ifdef VELMORA_X86_DISPATCH
  const bool fits16 = sw_detail::sw_fits_16(a.size(), b.size(), params);
  const bool fits32 = fits16 || sw_detail::sw_fits_32(a.size(), b.size(), params);
#ifdef VELMORA_HAVE_AVX2_CODE
  if (fits16 && cpu_has_avx512bw() && sw_detail::diagonal_fits(a.size(), b.size())) {
    return sw_simd::diagonal::align(a, b, params, return_cigar);
  }
  if (fits32 && cpu_has_avx512bw()) {
    return fits16 ? sw_simd::avx512::align<sw_simd::Avx512_16>(a, b, params, return_cigar)
                  : sw_simd::avx512::align<sw_simd::Avx512_32>(a, b, params, return_cigar);
  }
  if (fits32 && cpu_has_avx2()) {
    return fits16 ? sw_simd::avx2::align<sw_simd::Avx16>(a, b, params, return_cigar)
                  : sw_simd::avx2::align<sw_simd::Avx32>(a, b, params, return_cigar);
  }
#endif
  if (fits32 && cpu_has_sse41()) {
    return fits16 ? sw_simd::sse41::align<sw_simd::Sse16>(a, b, params, return_cigar)
                  : sw_simd::sse41::align<sw_simd::Sse32>(a, b, params, return_cigar);
  }
#endif
  return align_sw_scalar(a, b, params, return_cigar);
}

}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_H
