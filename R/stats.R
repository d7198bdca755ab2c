# Per-row summary figures of the alignments of a result.

#' Matches, mismatches, gaps and percent identity of each alignment
#'
#' Counts, for each row of a result, the columns of its alignment by kind
#' and adds them to the result. The figures are read off the op string, with
#' one meaning for both aligners (whose letters `I` and `D` point opposite
#' ways):
#' \describe{
#'   \item{matches}{aligned pairs of equal bytes (`M`).}
#'   \item{mismatches}{aligned pairs of differing bytes (`X`).}
#'   \item{inserted}{bytes of `a` against a gap: present in `a` only (`I`
#'     of [align_local()], `D` of [align_edit()]); SAM's insertions with `a`
#'     as the read.}
#'   \item{deleted}{bytes of `b` against a gap: present in `b` only (`D` of
#'     [align_local()], `I` of [align_edit()]).}
#'   \item{percent_identity}{`100 * matches / columns`, where columns is the
#'     length of the alignment (`matches + mismatches + inserted +
#'     deleted`). A local alignment covers only the aligned stretches; the
#'     rest of the strings does not count. For local alignments this is
#'     Biostrings' `pid(type = "PID1")`; for edit alignments gaps at the ends
#'     count as columns too, where `PID1` leaves them out.}
#' }
#' The counts are of bytes, of the strings as they were aligned (in UTF-8
#' where their encoding was declared: see [velmora-encoding]).
#' The counts are `NA` where the row has no op string (`NA` in the inputs,
#' unresolved, too large, or `cigar = FALSE`); `percent_identity` is also
#' `NA` for an alignment with no columns (score 0, or two empty strings).
#'
#' @param x A result of [align_edit()] or [align_local()] with its column
#'   `cigar`.
#' @return `x` with the columns `matches`, `mismatches`, `inserted`,
#'   `deleted` (integer) and `percent_identity` (double) added, or replaced
#'   where they exist.
#' @examples
#' x <- align_local(c("ACGTTACGT", "GATTACA"), c("ACGTACCGT", "GATCA"))
#' alignment_stats(x)[c("cigar", "matches", "mismatches", "inserted", "deleted",
#'                      "percent_identity")]
#' @export
alignment_stats <- function(x) {
  if (!inherits(x, "velmora_alignments")) {
    stop("'x' must be a result of align_edit() or align_local()", call. = FALSE)
  }
  kind <- result_kind(x)
  if (is.null(kind) || !"cigar" %in% names(x)) {
    stop("'x' must keep its column cigar", call. = FALSE)
  }
  ops <- x$cigar
  counts <- op_counts(ops, kind)
  x$matches <- counts$matches
  x$mismatches <- counts$mismatches
  x$inserted <- counts$a_only
  x$deleted <- counts$b_only
  columns <- nchar(ops)
  x$percent_identity <- ifelse(!is.na(columns) & columns > 0L, 100 * x$matches / columns,
                               NA_real_)
  x
}
