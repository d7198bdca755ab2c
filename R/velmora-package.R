#' velmora: exact pairwise alignment of byte strings
#'
#' Two alignment kernels in C++: a capped global edit alignment and a local
#' affine-gap alignment. Sequences are compared byte by byte (see
#' [velmora-encoding]).
#'
#' - [align_edit()] and [align_local()] align many pairs at once and return
#'   a data frame, one row per pair; [alignment()] shows one of them and
#'   `plot()` draws its dot plot; [cigar_to_sam()] writes run-length CIGARs.
#' - [align_one()] and [align_sw_one()] are the raw routines underneath, one
#'   pair per call.
#'
#' Options: `velmora.cores` (default number of forked workers),
#' `velmora.progress` (show progress bars), `velmora.chunk_size` (pairs per
#' unit of work).
#'
#' @keywords internal
#' @useDynLib velmora, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
