#' velmora: exact pairwise alignment of byte strings
#'
#' Two alignment kernels in C++: a capped global edit alignment and a local
#' affine-gap alignment. Sequences are compared byte by byte, those with a
#' declared encoding in UTF-8 as R compares them (see [velmora-encoding]).
#'
#' - [align_edit()] and [align_local()] align many pairs at once and return
#'   a data frame, one row per pair; [alignment()] shows one of them and
#'   `plot()` draws its dot plot; [alignment_stats()] adds matches,
#'   mismatches, gaps and percent identity; [write_sam()] writes reads
#'   as SAM records; [sam_cigar()] and [cigar_to_sam()] write run-length
#'   CIGARs.
#' - [align_one()] and [align_sw_one()] are the raw routines underneath, one
#'   pair per call.
#'
#' @section The cap of the edit distance, `smax` and `max_dist`:
#' The raw routine [align_one()] calls its cap `smax`, as the kernel does;
#' the vectorised [align_edit()] calls the same cap `max_dist`. Both are the
#' largest edit distance reported, 0..511, and a pair above it comes back
#' unresolved with score `NA`.
#'
#' @section Options:
#' `velmora.cores` (default number of worker processes), `velmora.progress`
#' (show progress bars), `velmora.max_columns` (alignment columns that
#' printing an [alignment()] shows, default 1000); for work over several
#' processes `velmora.future`, `velmora.worker_seconds`, `velmora.ship_cost` and
#' `velmora.worker_timeout` (see
#' [velmora-workers]).
#'
#' @keywords internal
#' @useDynLib velmora, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
