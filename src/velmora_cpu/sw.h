// The local kernel's registry: every variant of the local affine-gap
// alignment, in the order dispatch (registry.h) tries them for
// align_sw, and the entry points of the striped instances. Every row returns
// the same record as reference::align_sw for the inputs it accepts.
#ifndef VELMORA_CPU_SW_H
#define VELMORA_CPU_SW_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "features.h"
#include "reference.h"
#include "registry.h"
#include "sw_diagonal.h"
#include "sw_portable.h"
#include "sw_scalar.h"
#include "sw_striped.h"
#include "detail.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

using SWVariant = Variant<SWResult, SWParams>;

namespace sw_detail {

// Lane bounds as registry predicates.
inline bool accepts_16(std::string_view a, std::string_view b, const SWParams& p) {
  return sw_fits_16(a.size(), b.size(), p);
}
inline bool accepts_32(std::string_view a, std::string_view b, const SWParams& p) {
  return sw_fits_32(a.size(), b.size(), p);
}

// The diagonal kernel's bound: 16-bit lanes and its column limit.
inline bool accepts_diagonal(std::string_view a, std::string_view b, const SWParams& p) {
  return sw_fits_16(a.size(), b.size(), p) && diagonal_fits(a.size(), b.size());
}
// With AVX2, also the rows where it is faster than the striped kernel.
inline bool accepts_diagonal_avx2(std::string_view a, std::string_view b, const SWParams& p) {
  return a.size() >= kDiagonalAvx2MinRows && accepts_diagonal(a, b, p);
}

// Entry point of one vector instance: the answers that need no grid, then
// the kernel. Inputs outside the lane bound are refused with
// std::invalid_argument rather than handed to another kernel; dispatch never
// passes them.
template <bool (*Accepts)(std::string_view, std::string_view, const SWParams&),
          SWResult (*Kernel)(std::string_view, std::string_view, const SWParams&, bool)>
SWResult striped_entry(std::string_view a, std::string_view b, SWParams params,
                       bool return_cigar) {
  SWResult out;
  if (sw_answered_up_front(a.size(), b.size(), out)) return out;
  if (!Accepts(a, b, params)) {
    raise<std::invalid_argument>("vector local kernel called outside its lane bound");
  }
  return Kernel(a, b, params, return_cigar);
}

// The portable kernel's bound: 16-bit lanes and its column limit.
inline bool accepts_portable(std::string_view a, std::string_view b, const SWParams& p) {
  return sw_fits_16(a.size(), b.size(), p) && diagonal_fits(a.size(), b.size());
}
// The same, for grids that fill its 8 lanes (one row of a each): with fewer
// rows, lanes idle and the striped SSE4.1 rows are faster.
inline bool accepts_portable_tall(std::string_view a, std::string_view b, const SWParams& p) {
  return a.size() >= 8 && accepts_portable(a, b, p);
}

}  // namespace sw_detail

// Widest vectors first (with AVX-512BW and with AVX2 the anti-diagonal
// kernel before the striped one), the portable 128-bit kernel before the
// SSE4.1 rows where it is faster (grids of 8 rows or more) and after them
// elsewhere; within an instruction set 16-bit lanes where their bound proves
// them safe, else 32-bit; then the scalar kernel, which wraps at 32 bits
// exactly as the literal one and so accepts every input.
inline const std::vector<SWVariant>& sw_variants() {
  using namespace sw_detail;
  static const std::vector<SWVariant> table = {
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
      {"diagonal_avx512_16", Isa::kAvx512bw, 16, accepts_diagonal,
       striped_entry<accepts_diagonal, sw_simd::diagonal::avx512::align>},
      {"striped_avx512_16", Isa::kAvx512bw, 16, accepts_16,
       striped_entry<accepts_16, sw_simd::avx512::align<sw_simd::Avx512_16>>},
      {"striped_avx512_32", Isa::kAvx512bw, 32, accepts_32,
       striped_entry<accepts_32, sw_simd::avx512::align<sw_simd::Avx512_32>>},
      {"diagonal_avx2_16", Isa::kAvx2, 16, accepts_diagonal_avx2,
       striped_entry<accepts_diagonal_avx2, sw_simd::diagonal::avx2::align>},
      {"striped_avx2_16", Isa::kAvx2, 16, accepts_16,
       striped_entry<accepts_16, sw_simd::avx2::align<sw_simd::Avx16>>},
      {"striped_avx2_32", Isa::kAvx2, 32, accepts_32,
       striped_entry<accepts_32, sw_simd::avx2::align<sw_simd::Avx32>>},
#endif
#ifdef VELMORA_HAVE_PORTABLE_VECTORS
      // Generic vectors (SSE2 here, NEON on ARM): faster in bench-sw than
      // the striped SSE4.1 rows, slower than the AVX2 ones on large grids.
      {"diagonal_portable_16", Isa::kPortable, 16, accepts_portable_tall,
       striped_entry<accepts_portable_tall, sw_simd::portable::align>},
#endif
#ifdef VELMORA_X86_DISPATCH
      {"striped_sse41_16", Isa::kSse41, 16, accepts_16,
       striped_entry<accepts_16, sw_simd::sse41::align<sw_simd::Sse16>>},
      {"striped_sse41_32", Isa::kSse41, 32, accepts_32,
       striped_entry<accepts_32, sw_simd::sse41::align<sw_simd::Sse32>>},
#endif
#ifdef VELMORA_HAVE_PORTABLE_VECTORS
      // The same kernel for fewer than 8 rows, where no SSE4.1 row runs.
      {"diagonal_portable_16_short", Isa::kPortable, 16, accepts_portable,
       striped_entry<accepts_portable, sw_simd::portable::align>},
#endif
      {"scalar", Isa::kPortable, 0, accepts_any<SWParams>, align_sw_scalar},
  };
  return table;
}

// Rows dispatch never takes, which the tests run beside the ones above: the
// windowed traceback on every grid, in small windows (diagonal: 64 rows by
// 32 columns; portable: 32 rows by 16; striped: 16 columns), so that small
// inputs cross many window borders; and the literal kernel last.
inline const std::vector<SWVariant>& sw_test_variants() {
  using namespace sw_detail;
  static const std::vector<SWVariant> table = {
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
      {"diagonal_avx512_16_small_windows", Isa::kAvx512bw, 16, accepts_diagonal,
       striped_entry<accepts_diagonal, sw_simd::diagonal::avx512::align_small_windows>},
      {"diagonal_avx2_16_small_windows", Isa::kAvx2, 16, accepts_diagonal,
       striped_entry<accepts_diagonal, sw_simd::diagonal::avx2::align_small_windows>},
      {"striped_avx512_16_small_windows", Isa::kAvx512bw, 16, accepts_16,
       striped_entry<accepts_16, sw_simd::avx512::align_small_windows<sw_simd::Avx512_16>>},
#endif
#ifdef VELMORA_HAVE_PORTABLE_VECTORS
      {"diagonal_portable_16_small_windows", Isa::kPortable, 16, accepts_portable,
       striped_entry<accepts_portable, sw_simd::portable::align_small_windows>},
#endif
      {"reference", Isa::kPortable, 0, accepts_any<SWParams>, reference::align_sw},
  };
  return table;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_H
