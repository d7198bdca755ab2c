// The R-facing layer: runs one kernel and turns its record into the named
// list that R receives, elements in a fixed order. The list is built in one
// step: appending by name through Rcpp's proxy throws and catches an internal
// exception per new element, which cost more than aligning two short reads.
#include "velmora_types.h"  // must precede Rcpp.h

#include <Rcpp.h>

#include <string>

#include "velmora_cpu.h"

namespace {

Rcpp::CharacterVector cigar_or_na(bool present, const std::string& ops) {
  Rcpp::CharacterVector out(1);
  if (present) {
    out[0] = Rcpp::String(ops);
  } else {
    out[0] = NA_STRING;
  }
  return out;
}

}  // namespace

//' Raw edit-distance routine
//'
//' Aligns two single strings byte by byte under unit edit costs and reports
//' the distance when it is at most `smax`. This is the low-level routine
//' underneath the package; most users want the vectorised functions.
//'
//' @param a,b Single strings; their bytes are compared as they are, with no
//'   encoding translation. A missing string, `NA_character_`, is aligned as
//'   the two-byte text "NA"; a logical `NA` (plain `NA` typed at the prompt)
//'   is not a string and is a conversion error, as is any non-character
//'   value. The vectorised [align_edit()] gives a row of `NA` instead.
//' @param smax Largest distance reported, a whole number in 0..511.
//' @param return_cigar Also build the op string and run its self-check.
//' @return A list with elements "score" (integer, `NA` when unresolved),
//'   "resolved", "cigar" (one letter per column: `M`, `X`, `I` for a byte of
//'   `b` only, `D` for a byte of `a` only; `NA` when not built),
//'   "rescore_ok" and "wellformed_ok". For an `smax` outside 0..511, a list
//'   of "error", "score" and "cigar" instead.
//' @examples
//' align_one("ACGT", "AGT", 3L, TRUE)
//' @export
// [[Rcpp::export]]
Rcpp::List align_one(const std::string& a, const std::string& b, int smax, bool return_cigar) {
  using Rcpp::Named;
  if (!velmora_cpu::edit_smax_in_range(smax)) {
    static const std::string message =
        "smax must be in [0, " + std::to_string(velmora_cpu::kEditMaxSmax) + "]";
    return Rcpp::List::create(Named("error") = message,
                              Named("score") = Rcpp::IntegerVector::create(NA_INTEGER),
                              Named("cigar") = Rcpp::CharacterVector::create(NA_STRING));
  }
  const velmora_cpu::EditResult res = velmora_cpu::align_edit(a, b, smax, return_cigar);
  Rcpp::CharacterVector cigar = cigar_or_na(res.resolved && return_cigar, res.cigar);
  return Rcpp::List::create(
      Named("score") = Rcpp::IntegerVector::create(res.resolved ? res.score : NA_INTEGER),
      Named("resolved") = Rcpp::LogicalVector::create(res.resolved),
      Named("cigar") = cigar,
      Named("rescore_ok") = Rcpp::LogicalVector::create(res.rescore_ok),
      Named("wellformed_ok") = Rcpp::LogicalVector::create(res.wellformed_ok));
}

//' Raw local-alignment routine
//'
//' Smith-Waterman alignment with affine gaps (Gotoh) of two single strings,
//' byte by byte. This is the low-level routine underneath the package.
//'
//' @param a,b Single strings, compared byte by byte; `NA_character_` is
//'   the text "NA" and a logical `NA` a conversion error, as in
//'   [align_one()].
//' @param match Added for an aligned pair of equal bytes.
//' @param mismatch Added for an aligned pair of differing bytes, so a
//'   penalty is negative.
//' @param gap_open,gap_extend Subtracted: a gap of k positions costs
//'   `gap_open + (k - 1) * gap_extend`.
//' @param return_cigar Also build the op string and run its self-check.
//' @return A list with elements "score", "resolved", "too_large", the
//'   0-based inclusive coordinates "start_i", "start_j", "end_i", "end_j"
//'   (`-1` when there is no alignment), "cigar" (`I` consumes a byte of `a`,
//'   `D` a byte of `b`), "rescore_ok" and "wellformed_ok". Grids of more than
//'   67,108,864 cells are declined with "too_large" `TRUE`. Scores are 32-bit
//'   integers: parameters so large that a sum leaves that range (say `match =
//'   .Machine$integer.max` on two equal pairs) give a score that may mean
//'   nothing, and "rescore_ok" `FALSE`; with magnitudes up to 63, as
//'   [align_local()] takes, no grid within the limit leaves it.
//' @examples
//' align_sw_one("ACGTACGT", "ACGACGT", 2L, -1L, 3L, 1L, TRUE)
//' @export
// [[Rcpp::export]]
Rcpp::List align_sw_one(const std::string& a, const std::string& b, int match, int mismatch,
                        int gap_open, int gap_extend, bool return_cigar) {
  velmora_cpu::SWParams params;
  params.match = match;
  params.mismatch = mismatch;
  params.gap_open = gap_open;
  params.gap_extend = gap_extend;
  const velmora_cpu::SWResult res = velmora_cpu::align_sw(a, b, params, return_cigar);
  const bool scored = res.resolved && !res.too_large;
  Rcpp::CharacterVector cigar = cigar_or_na(scored && return_cigar, res.cigar);
  using Rcpp::Named;
  return Rcpp::List::create(
      Named("score") = Rcpp::IntegerVector::create(scored ? res.score : NA_INTEGER),
      Named("resolved") = Rcpp::LogicalVector::create(res.resolved),
      Named("too_large") = Rcpp::LogicalVector::create(res.too_large),
      Named("start_i") = Rcpp::IntegerVector::create(res.start_i),
      Named("start_j") = Rcpp::IntegerVector::create(res.start_j),
      Named("end_i") = Rcpp::IntegerVector::create(res.end_i),
      Named("end_j") = Rcpp::IntegerVector::create(res.end_j),
      Named("cigar") = cigar,
      Named("rescore_ok") = Rcpp::LogicalVector::create(res.rescore_ok),
      Named("wellformed_ok") = Rcpp::LogicalVector::create(res.wellformed_ok));
}
