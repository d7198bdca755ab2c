// SPDX-License-Identifier: MIT
// The local kernels' self-check: the op string rescored (check_sw_cigar) and,
// for parameters large enough to leave 32 bits, whether the fill's wrapped
// arithmetic computed the true values. A score that wrapped is never
// reported as checked.
#ifndef VELMORA_CPU_SW_CHECK_H
#define VELMORA_CPU_SW_CHECK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

// Whether every value the literal local fill forms (E, F and H, and the
// differences and sums they are the maxima of) lies in the 32-bit range, so
// that the kernels' wrap-around arithmetic changed nothing. Two bounds
// decide at once for all but extreme parameters; the rest are filled again
// in 64 bits, a row at a time, stopping at the first value out of range.
inline bool sw_fill_exact(std::string_view a, std::string_view b, const SWParams& p) {
  constexpr int64_t lo = INT32_MIN, hi = INT32_MAX;
  const int64_t n = static_cast<int64_t>(a.size()), m = static_cast<int64_t>(b.size());
  const int64_t match = p.match, mismatch = p.mismatch, go = p.gap_open, ge = p.gap_extend;
  // Every value is a sum of at most n + m + 1 terms, each a parameter or its
  // negation.
  auto mag = [](int64_t x) { return x < 0 ? -x : x; };
  const int64_t top = std::max({mag(match), mag(mismatch), mag(go), mag(ge)});
  if ((n + m + 2) * top <= hi) return true;
  // Gap penalties >= 0: values lie in [min(-(go + ge), mismatch, match),
  // (k + 1) * max(match, mismatch, 0)], k = min(n, m), as only diagonal
  // steps gain and at most k of them reach a cell.
  const int64_t gain = std::max<int64_t>({match, mismatch, 0});
  if (go >= 0 && ge >= 0 && go + ge <= -lo && (std::min(n, m) + 1) * gain <= hi) return true;
  Vector<int64_t> h_row(b.size() + 1, 0), f_row(b.size() + 1, 0);
  auto out_of_range = [](int64_t x) { return x < lo || x > hi; };
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int64_t h_diag = 0, h_left = 0, e_left = 0;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int64_t s = a[i - 1] == b[j - 1] ? match : mismatch;
      const int64_t e_ext = e_left - ge, e_open = h_left - go;
      const int64_t f_ext = f_row[j] - ge, f_open = h_row[j] - go;
      const int64_t dg = h_diag + s;
      if (out_of_range(e_ext) || out_of_range(e_open) || out_of_range(f_ext) ||
          out_of_range(f_open) || out_of_range(dg)) {
        return false;
      }
      const int64_t e = std::max(e_ext, e_open), f = std::max(f_ext, f_open);
      const int64_t h = std::max({int64_t{0}, e, f, dg});
      h_diag = h_row[j];
      h_row[j] = h;
      f_row[j] = f;
      h_left = h;
      e_left = e;
    }
  }
  return true;
}

// Fills the self-check flags of a traced-back local result (out.cigar and
// the coordinates set): wellformed_ok from the walk of the op string,
// rescore_ok from its rescoring and only where the fill stayed in 32 bits.
inline void sw_self_check(std::string_view a, std::string_view b, const SWParams& params,
                          SWResult& out) {
  const CigarCheck check = check_sw_cigar(a, b, params, out.score, out.start_i, out.start_j,
                                          out.end_i, out.end_j, out.cigar);
  out.rescore_ok = check.rescore_ok && sw_fill_exact(a, b, params);
  out.wellformed_ok = check.wellformed_ok;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_SW_CHECK_H
