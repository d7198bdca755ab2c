// SPDX-License-Identifier: MIT
// Copyright (c) 2026 velmora developers
//
// velmora's alignment core, the one header to include:
//   #include <velmora/velmora_cpu.h>
// Standard C++17, no other dependency. Two ways to use it (CMake targets):
//   velmora::core      header-only: every unit that includes this header
//                      compiles the kernels.
//   velmora::compiled  the kernels compiled once into a static library; the
//                      target defines VELMORA_SEPARATE_COMPILATION, with which
//                      this header declares align_edit and align_sw only.
// The public names are the ones in this file and the records, parameters and
// limits of velmora_cpu/types.h; everything in velmora_cpu::detail and under
// velmora_cpu/ is internal and may change in any release.
//
// Thread safety: every function may be called from any number of threads at
// once, with no set-up. There is no shared mutable state: the CPU probe and
// the kernel tables are function-local statics, initialised once.
//
// Instruction sets: the fastest kernel this CPU supports is chosen at run
// time (AVX-512BW, AVX2, SSE4.1, portable), so the header needs no -march
// flag. Units compiled with different -march flags may be linked into one
// program: each flag set gets its own copies of every inline function
// (namespace velmora_cpu::detail::isa_...), so no unit runs another's
// instructions.
//
// Exceptions: std::length_error when a string is too long for align_edit
// (below), std::bad_alloc when memory runs out. Built with -fno-exceptions,
// the length error writes "velmora: cannot create std::vector larger than
// max_size()" to stderr and calls std::abort(); an allocation failure
// terminates, as any allocation without exceptions does.
#ifndef VELMORA_CPU_H
#define VELMORA_CPU_H

// One error, not dozens from std::string_view, for an older standard.
#if !(__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#error "velmora needs C++17 or later: compile with -std=c++17 (or /std:c++17)"
#else

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_cpu/config.h"
#include "velmora_cpu/types.h"
#include "velmora_cpu/version.h"

// The namespace of the public functions: per instruction set for the
// header-only form, one fixed name for the compiled form. The compiled form
// is built with hidden visibility (CMake's velmora::compiled), so that a
// shared library linking it exports these functions and nothing internal.
#ifdef VELMORA_SEPARATE_COMPILATION
#define VELMORA_API_NAMESPACE compiled
#if defined(_WIN32) || defined(__CYGWIN__)
#define VELMORA_API_INLINE
#else
#define VELMORA_API_INLINE __attribute__((visibility("default")))
#endif
#else
#define VELMORA_API_NAMESPACE VELMORA_ISA_NAMESPACE
#define VELMORA_API_INLINE inline
#endif

namespace velmora_cpu {
inline namespace VELMORA_API_NAMESPACE {

// Edit (Levenshtein) distance of a and b under unit costs, reported when it
// is at most smax (0..kEditMaxSmax): `resolved` true and `score` the
// distance; otherwise resolved false and score -1. An smax outside
// 0..kEditMaxSmax gives that unresolved record too. With return_cigar,
// `cigar` is one optimal alignment chosen by a fixed tie order (diagonal,
// then I, then D, read from the end), one letter a column: M equal pair,
// X differing pair, I a byte of b only, D a byte of a only.
//
// Self-checks, filled only with return_cigar and a non-empty op string:
// `rescore_ok` says that the op string, walked over a and b, costs `score`;
// `wellformed_ok` that its M and X agree with the bytes and that it consumes
// all of a and all of b. Both are false whenever there is no op string to
// check: without return_cigar, unresolved, and for "" against "" (distance 0,
// empty op string).
//
// Memory: O(smax^2) (at most about 1 MiB) plus the op string, whatever the
// lengths; time O(n + m + s^2) on typical inputs, s the distance.
//
// Length error: a or b longer than kMaxEditLength (2^31 - 2) bytes, whose
// row or column count does not fit a signed 32-bit integer, raises
// std::length_error (without exceptions: abort, see above), before anything
// is allocated.
VELMORA_API_INLINE EditResult align_edit(std::string_view a, std::string_view b, int32_t smax,
                                         bool return_cigar);
VELMORA_API_INLINE EditResult align_edit(const std::string& a, const std::string& b,
                                         int32_t smax, bool return_cigar);
VELMORA_API_INLINE EditResult align_edit(const char* a, const char* b, int32_t smax,
                                         bool return_cigar);

// Best local alignment of a and b under SWParams (affine gaps; see
// SWParams for gap_extend > gap_open): `score`, 0-based inclusive coordinates
// a[start_i..end_i] and b[start_j..end_j], and with return_cigar the op
// string (M, X, I a byte of a only, D a byte of b only). The first best cell
// in row-major order ends the alignment. No alignment (score 0, e.g. an empty
// string or nothing scores above 0): resolved true, coordinates -1.
//
// too_large: a grid of more than kSwCellLimit (2^26 = 67,108,864) cells,
// (a.size() + 1) * (b.size() + 1), is declined before anything is allocated:
// too_large true, resolved false, score -1. Align long inputs in windows.
//
// Self-checks, filled only with return_cigar and an alignment: `rescore_ok`
// says that rescoring the op string (each run of equal gap letters one gap)
// gives `score`; `wellformed_ok` that its M and X agree with the bytes and
// that it spans exactly a[start_i..end_i] and b[start_j..end_j]. Both false
// without an op string, so for "" against "" too.
//
// Parameters whose sums leave 32 bits: scores are int32_t and the arithmetic
// wraps (two's complement, never undefined behaviour), so every kernel gives
// the same record, but one whose score may be meaningless. rescore_ok is then
// false: it is true only when no value of the fill left the int32_t range,
// which holds for any pair within the cell limit when every parameter's
// magnitude is at most 63.
//
// Memory: at most about half a byte a cell of the grid (32 MiB at
// kSwCellLimit) plus O(n + m); the vector kernels keep less.
// Raises only std::bad_alloc.
VELMORA_API_INLINE SWResult align_sw(std::string_view a, std::string_view b, SWParams params,
                                     bool return_cigar);
VELMORA_API_INLINE SWResult align_sw(const std::string& a, const std::string& b,
                                     SWParams params, bool return_cigar);
VELMORA_API_INLINE SWResult align_sw(const char* a, const char* b, SWParams params,
                                     bool return_cigar);

// The overloads taking std::string and const char* (a NUL-terminated string)
// view their arguments and give the same records as the std::string_view one.

// The name of the kernel that align_edit or align_sw, called with the same
// arguments, runs on this CPU: for a tool's log or a benchmark's label, e.g.
// "wfa_avx2", "diagonal_avx512_16", "striped_sse41_32", "scalar". The name
// says the algorithm, then the instruction set and the lane width in bits;
// each function's names are distinct and are static strings. Which kernel
// runs depends on the CPU, the lengths and the parameters (narrow lanes
// only where the scores provably fit them); the set of names may change in
// any release. Every kernel gives the same record.
VELMORA_API_INLINE const char* edit_kernel_name(std::string_view a, std::string_view b,
                                                int32_t smax);
VELMORA_API_INLINE const char* sw_kernel_name(std::string_view a, std::string_view b,
                                              SWParams params);

}  // namespace VELMORA_API_NAMESPACE
}  // namespace velmora_cpu

#ifndef VELMORA_SEPARATE_COMPILATION
#include "velmora_cpu/api.h"
#endif

#endif  // C++17
#endif  // VELMORA_CPU_H
