# The vectorised alignment functions users call: argument checks, recycling,
# NA rows and the result data frame. The batch itself runs in run.R, where
# each pair goes through one of the two registered routines.

#' Edit distance and alignment of many pairs
#'
#' Aligns each string of `a` with the string of `b` at the same position, end
#' to end, under unit costs: a substitution, a byte present only in `a` and a
#' byte present only in `b` each cost 1. The distance is reported when it is at
#' most `max_dist`, with one optimal alignment.
#'
#' @section Operations:
#' `cigar` holds one letter per alignment column: `M` an aligned pair of equal
#' bytes, `X` an aligned pair of differing bytes, `I` a byte of `b` against a
#' gap in `a`, `D` a byte of `a` against a gap in `b`. So `I` consumes a byte
#' of `b` and `D` a byte of `a`; [align_local()] orients them the other way.
#' [cigar_to_sam()] writes run lengths (`MDMM` becomes `1M1D2M`).
#'
#' @section Tie order:
#' Of several optimal alignments one is chosen by a fixed order. Filling the
#' matrix, a cell takes its value from the diagonal when that is among the
#' smallest, else from the cell above (a byte of `b` alone, `I`), else from
#' the left (a byte of `a` alone, `D`). Reading the alignment back from the
#' end, a diagonal step is thus preferred, and a byte present in one string
#' only, inside a run of equal bytes, lands at the left end of the run:
#'
#' ```
#' align_edit("AAB", "AB")$cigar   # "DMM": the first A of "AAB" is the extra one
#' align_edit("aba", "bab")$cigar  # "DMMI": the I lies right of the D
#' ```
#'
#' @section Work over several processes:
#' The pairs are cut into chunks that run on the package's worker processes
#' (`cores`), on the workers of a cluster from the parallel package (`cl`) or as futures
#' of the plan set with [future::plan()] (`future = TRUE`), which reaches
#' job schedulers such as Slurm. Results are the same, and in input order,
#' however the batch is split; small batches run in the calling process.
#' See [velmora-workers] for the choice, the options and the limits.
#'
#' @param a,b Character vectors of the same length, or one of them of length
#'   1 (it is paired with every element of the other). Length 0 gives a
#'   result with no rows. `NA` in either gives a row of `NA`. Strings are
#'   compared byte by byte, in UTF-8: those with a declared encoding
#'   (Latin-1) are translated first, so that strings equal by `==` are at
#'   distance 0 (see `use_bytes` and [velmora-encoding]). A matrix is
#'   refused. Also accepted: factors
#'   (their labels) and Biostrings' sequences (`BString`, `DNAString`,
#'   `DNAStringSet`, `AAStringSet` and the other `XString` and `XStringSet`
#'   classes: their letters), read with `as.character()` when Biostrings is
#'   installed; other types need `as.character()` first. The names of `a`
#'   (unless it is recycled), else those of `b`, become the row names of the
#'   result; repeated names are made unique with [make.unique()].
#' @param max_dist Largest distance reported: one whole number in 0..511
#'   (default 511, the largest the routine takes). A smaller `max_dist` makes pairs that exceed it cheaper:
#'   the search stops once the distance must be larger. (The raw routine
#'   [align_one()] calls the same cap `smax`; see [velmora-package].)
#' @param cigar `TRUE` (default) or `FALSE`: also return the alignment and
#'   check it against the inputs.
#' @param ... Not used; the arguments after it must be named.
#' @param use_bytes `FALSE` (default) or `TRUE`. With `FALSE`, strings
#'   with a declared encoding are translated to UTF-8 before aligning, as R
#'   does when it compares strings (a Latin-1 "café" and a UTF-8 "café" are
#'   equal), and strings marked `"bytes"` are left as they are. With `TRUE`
#'   every string is aligned as the bytes it holds, whatever its encoding.
#'   Distances, positions and `cigar` count bytes either way.
#' @param ignore_case `FALSE` (default) or `TRUE`. With `TRUE` the ASCII
#'   letters compare without case (`a` equals `A`), as for soft-masked
#'   sequences, whose lower-case stretches mark repeats; other bytes compare
#'   as they are. The result reports the strings as given (columns `a` and
#'   `b`, and the views of [alignment()]); `M` and `X` say whether the pair
#'   is equal without case.
#' @param cores Number of worker processes, a whole number from 1 (the
#'   default, from `getOption("velmora.cores", 1)`): above 1, the package's
#'   workers, started at the first call that needs them and kept for the
#'   session.
#' @param cl A cluster from the parallel package, or `NULL` (default). When
#'   given, the work runs on its workers and `cores` must be 1.
#' @param future `TRUE` to send the chunks through the plan of the future
#'   framework set with [future::plan()] (needs the future package);
#'   `cores` must then be 1 and `cl` `NULL`. Default
#'   `getOption("velmora.future", FALSE)`. See "Work over several processes".
#' @param progress `TRUE` or `FALSE`: show a progress bar for calls that run
#'   longer than about half a second. The default,
#'   `getOption("velmora.progress", interactive())`, shows it in interactive
#'   sessions only.
#' @return A data frame of class `velmora_alignments`, one row per pair in
#'   input order, with columns
#'   \describe{
#'     \item{score}{integer: the edit distance; `NA` when it exceeds `max_dist`.}
#'     \item{resolved}{logical: the distance is at most `max_dist`.}
#'     \item{cigar}{character: the alignment, one letter per column; `NA`
#'       when unresolved or when `cigar = FALSE`; `""` for two empty strings.}
#'     \item{rescore_ok, wellformed_ok}{logical self-checks: the alignment
#'       costs `score`, and it agrees with the bytes and consumes both
#'       strings whole. `FALSE` when no alignment was built.}
#'     \item{a, b}{character: the two strings of the pair, so that each row
#'       carries what [alignment()] and [sam_cigar()] need.}
#'   }
#'   A pair with `NA` has `NA` in every column but `a` and `b`.
#'   [alignment()] extracts one row for viewing and plotting;
#'   [alignment_stats()] adds matches, mismatches, gaps and percent identity.
#' @references Levenshtein, V. I. (1966). Binary codes capable of correcting
#'   deletions, insertions, and reversals. *Soviet Physics Doklady* 10, 707-710.
#' @seealso [align_local()], [alignment()], [alignment_stats()], [cigar_to_sam()]
#' @examples
#' align_edit(c("saturday", "ACGT", NA), c("sunday", "AGT", "x"))
#' align_edit(c(one = "kitten", two = "flaw"), factor(c("sitting", "lawn")))
#' align_edit("kitten", c("sitting", "mitten"), max_dist = 1)
#' alignment(align_edit("saturday", "sunday"))
#' @export
align_edit <- function(a, b, max_dist = 511, cigar = TRUE, ..., use_bytes = FALSE,
                       ignore_case = FALSE, cores = getOption("velmora.cores", 1L), cl = NULL,
                       future = getOption("velmora.future", FALSE),
                       progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  pairs <- check_pairs(a, b, use_bytes)
  check_max_dist(max_dist)
  params <- list(max_dist = as.integer(max_dist))
  # Every argument is checked here, before any work, also those that a batch
  # with nothing to align would never look at.
  cigar <- check_flag(cigar, "cigar")
  ignore_case <- check_flag(ignore_case, "ignore_case")
  workers <- check_workers(cores, cl, future)
  progress <- check_flag(progress, "progress")
  x <- align_batch("edit", fold_pairs(pairs, ignore_case), params, cigar, workers, progress)
  unfold_result(x, pairs, ignore_case)
}

#' Local alignment with affine gaps of many pairs
#'
#' Finds, for each string of `a` and the string of `b` at the same position,
#' the best-scoring local alignment (Smith-Waterman scoring with affine gaps,
#' Gotoh's three matrices), the stretch of each string it covers and the
#' alignment itself.
#'
#' @section Scoring:
#' An aligned pair of equal bytes adds `match`; an aligned pair of differing
#' bytes adds `mismatch`, so a mismatch penalty is a negative number. A gap of
#' `k` positions subtracts `gap_open + (k - 1) * gap_extend`, so gap penalties
#' are positive numbers. (Biostrings' `pairwiseAlignment()` charges
#' `gapOpening + k * gapExtension`: set `gapOpening = gap_open - gap_extend`
#' and `gapExtension = gap_extend` there for the same scores.) `match` and
#' `mismatch` are whole numbers in -63..63 and the gap penalties in 0..63 (a
#' negative penalty would reward gaps; the raw routine [align_sw_one()]
#' still takes them), so that no score or intermediate value can
#' leave the 32-bit integers: a pair the kernel accepts has
#' `(n + 1) * (m + 1) <= 2^26` for its byte lengths n and m, hence
#' `n + m <= 2^25`, and every value is a sum of at most `n + m + 2` terms of
#' at most 63 in magnitude, below `63 * (2^25 + 2) < 2^31`.
#'
#' With `gap_open < gap_extend`, extending a gap costs more than opening a
#' new one where the last ended, so the routines score every gap letter as
#' an opening: a run of `k` gap letters of one kind costs `k * gap_open`.
#' `rescore_ok`, which charges each such run as one gap
#' (`gap_open + (k - 1) * gap_extend`), is then `FALSE` exactly for the
#' alignments with two gap letters of one kind side by side (`II` or `DD`).
#' Another tool's convention converts to these arguments, not by swapping
#' them: Biostrings' `gapOpening` and `gapExtension` as above, and tools
#' that charge `q + k * e` for a gap of `k` (such as ksw2's `q` and `e`)
#' with `gap_open = q + e` and `gap_extend = e`.
#'
#' Bytes are scored by identity alone: there is no substitution matrix.
#' Proteins (`AAStringSet` and other amino-acid strings) are accepted and
#' every pair of differing residues scores `mismatch`, whatever their
#' similarity (no BLOSUM or PAM). RNA and DNA are different bytes: `U` never
#' matches `T`, so an `RNAString` against a DNA reference scores as if every
#' `U` were a mismatch (a 35-base read scores 34 where its DNA form scores
#' 70); a warning says so when one side is RNA (`U`, no `T`, as its first
#' strings tell) and the other DNA. Convert first, with `chartr("U", "T", x)` or Biostrings'
#' `DNAStringSet(x)` of an `RNAStringSet`. Lower and upper case are
#' different bytes too: `ignore_case = TRUE` compares ASCII letters without
#' case (soft-masked references).
#'
#' @section Operations:
#' In `cigar`, `M` is an aligned pair of equal bytes, `X` of differing bytes,
#' `I` a byte of `a` against a gap in `b` and `D` a byte of `b` against a gap
#' in `a`. So `I` consumes a byte of `a` and `D` a byte of `b`: the reverse of
#' [align_edit()], and the SAM orientation when `a` is the read and `b` the
#' reference. [cigar_to_sam()] writes run lengths (`MMMIMMMM` becomes
#' `3M1I4M`).
#'
#' @section Tie order:
#' The best cell is the first one holding the best score, counting by
#' positions of `a` first, then of `b`. Reading the alignment back from it, a
#' pair (`M` or `X`) wins a tie over `D`, and `D` over `I`; a gap is taken
#' as opened where extending it scores no better; the alignment ends at the
#' first cell whose score falls to 0. For example, with `match = 3` and
#' `gap_open = 2`:
#'
#' ```
#' align_local("ACA", "ACCA", match = 3, gap_open = 2)$cigar
#' # "MDMM": the gap takes the first C of "ACCA"
#' align_local("ACAC", "CAAC", match = 3, gap_open = 2)
#' # score 7, "MDMM" from a_start 2, b_start 1 (D wins over I), not the
#' # equally good "MIMM" from a_start 1, b_start 2
#' ```
#'
#' @section Long sequences:
#' One call of the routine takes a grid of at most 67,108,864 cells,
#' `(nchar(a, "bytes") + 1) * (nchar(b, "bytes") + 1)`. A larger pair is cut:
#' the longer string into overlapping windows, each aligned with the whole
#' shorter one, and the windows' answers are combined into exactly the
#' result of the whole grid: the same score, the same best cell (the first
#' in the order above), start and `cigar`; the self-checks run over the whole
#' strings. Time grows in proportion to the longer string's length (see
#' the README for figures: a 150-byte read against 10^7 bytes takes well
#' under a second). Workers (`cores`, `cl`) share the windows of a pair as
#' they share pairs.
#'
#' *Why the result is exact.* Let `r` be the shorter length,
#' `g = min(gap_open, gap_extend)` and `P = max(match, mismatch, 0)`. A
#' window is the grid restricted to bytes `c + 1` to `c + w` of the longer
#' string, with its own zero border at `c`. A path is an alignment as the
#' recurrence builds it: from a cell where it starts (score 0 there, or the
#' border) through pairs and gap columns to its last cell.
#' 1. Span. A path with `p` pairs, `d` gap columns along the longer string
#'    and `i` along the shorter has `p + i <= r`, and every gap column costs
#'    at least `g`, whether it opens or extends a gap: it scores at most
#'    `p * P - g * (d + i) <= r * P - g * d`. A path scoring at least
#'    `S >= 1` thus has `d <= (r * P - S) / g` and covers at most
#'    `span(S) = r + floor((r * P - S) / g)` bytes of the longer string:
#'    its first cell lies at most `span(S)` bytes before its last. The
#'    higher the score, the shorter the span.
#' 2. A window never exceeds the grid. Its zero border is a restart, which
#'    the grid allows everywhere (no cell scores below 0), and the gap
#'    values that run across the border are worth `-k * gap_extend < 0`
#'    after `k` steps, which never raise a cell. By induction over the
#'    recurrence, which is monotone, no cell of a window scores above the
#'    same cell of the grid, nor does any gap value but those negative ones.
#' 3. A window holds its paths. Along a path that lies inside the window,
#'    off its border, the window's values are at least the path's; with 2,
#'    every cell of an optimal path inside the window is exact.
#' 4. Best cell. Let the windows overlap by `s + 1` bytes, with
#'    `s >= span(S)` for the grid's best score `S`. Every cell lies in a
#'    window that starts at least `s + 1` bytes before it (or at the
#'    string's start); there, by 1 and 3, the cell is exact if its best path
#'    scores `S`, and by 2 no cell anywhere exceeds the grid. So the best
#'    score is the largest of the windows'. A window reports the first cell
#'    at its best score in its own row-major order, which is the grid's
#'    order among its cells. The window in which the grid's first best cell
#'    is exact reports that cell (nothing before it reaches `S`); every
#'    other window at `S` reports a cell that scores `S` in the grid too
#'    (2), hence one after it. The grid's first best cell is the first of
#'    the reported ones.
#' 5. Traceback. The grid's traceback from that cell follows an optimal
#'    path, which by 1 lies inside the window of 4. Every step decides as in
#'    the grid: the cells on the path are exact (3); a predecessor the grid
#'    did not take is no larger in the window (2), so it cannot win a tie it
#'    lost; the gap values on a gap run of the path are positive, so the
#'    border's negative ones do not touch them; and the path stops at the
#'    same cell, where the score is 0. Same start, same `cigar`.
#' 6. A score found bounds the span. Windows of any overlap never exceed the
#'    grid (2), so their best score `S0` is at most `S`, and
#'    `span(S) <= span(S0)` (1): windows overlapping by `span(S0) + 1`
#'    bytes satisfy 4. If `S0 = 0`, no pair of bytes scores above 0 in any
#'    window; every pair of bytes lies in one, and an alignment scoring
#'    above 0 holds such a pair, so the grid's best is 0 as well.
#' 7. Two passes at most. Knowing no score, `s = span(1)` satisfies 4. Where
#'    that overlap would leave less than a quarter of each window new, a
#'    first pass (a probe) uses a smaller overlap of `s0 + 1` bytes, enough
#'    for alignments scoring at least 3/4 of the perfect score `P * r` (at
#'    least half a window, at most 7/8 of it). If its best score `S0` has
#'    `span(S0) <= s0`, the probe itself satisfies 4 (by 6) and gives the
#'    result; otherwise a second pass with the overlap `span(S0) + 1` does.
#'
#' *Where the limit lies.* Windows are at most
#' `w = floor(67108864 / (r + 1)) - 1` bytes wide, and a window holding a
#' span `s` advances by `w - s - 1` bytes. A pair whose windows can hold
#' `span(1)`, `span(1) + 2 <= w` (every shorter string of up to 4,728 bytes
#' with the default scores), is always answered, however little its windows
#' advance. Beyond, a pass is made only if its windows advance by at least
#' an eighth of their width, so that it never costs more than eight passes
#' without overlap: such a pair is answered when
#' `span(S0) <= w - ceiling(w / 8) - 1`, where `S0` is the best score of the
#' probe (the best score `S` itself, unless the best alignment is longer
#' than the overlap of the probe). The
#' limit thus depends on the scores and on how well the strings match; with
#' the default scores, a shorter string of up to
#' \tabular{lr}{
#'   a copy (S = 2r) \tab 7,661 bytes\cr
#'   S = 1.88r (a copy with 5 percent of its bytes changed) \tab 7,239 bytes\cr
#'   S = 1.5r \tab 6,255 bytes\cr
#'   S = r \tab 5,417 bytes\cr
#'   S = 0.43r (random DNA against 200,000 random bytes) \tab 4,778 bytes\cr
#'   S near 0 (nothing matches) \tab 4,728 bytes\cr
#' }
#' (with `match = 63` and gap penalties of 1: 7,661 bytes at `S = 63r`,
#' 3,830 at `S = 60r`, 1,857 at `S = 47r` and 1,023 near 0). `too_large`
#' stays `TRUE` (with `score` `NA`) beyond, and when `gap_open` or
#' `gap_extend` is 0: a gap then crosses any distance at no further cost,
#' and no span bounds an alignment. An empty string against any other gives
#' score 0 without an alignment.
#'
#' *What it costs.* Each pass aligns about `N / step` windows of
#' `(r + 1) * (w + 1)` cells for a longer string of `N` bytes, so its time
#' grows as `w / step` over that of a pass without overlap: at most 8 above
#' 4,728 bytes, but up to thousands for a read of nearly 4,728 bytes that
#' matches nothing (its windows advance by a few bytes, as all windows of
#' such reads did before the probe). With the default scores against
#' 200,000 bytes plus the read, serial, on a loaded machine
#' (`make bench-long`): reads copied with 5% of their bytes changed take
#' 0.8 s (4,500 bytes), 0.7 s (4,728; it took 19 minutes without the
#' probe), 2.5 s (6,000) and 4.2 s (7,000); random reads, which need a
#' second pass, 2.8 s at 4,500 and 4,728 bytes, and 2 to 5 s to find a
#' 6,000- or 7,000-byte read `too_large`.
#'
#' @section Both strands:
#' With `strand = "both"` each read of `a` is aligned as given and as its
#' reverse complement, in one batch, and the row keeps the better score; on
#' a tie (including score 0) it keeps the read as given. A column `strand`
#' (`"+"` or `"-"`; `NA` where the score is `NA`) says which. In a `"-"` row,
#' `a` holds the reverse complement and `a_start`, `a_end`, `cigar` and the
#' self-checks refer to it, while `b_start` and `b_end` stay positions on the
#' forward reference: the layout of a SAM record, so that [sam_cigar()] and
#' [write_sam()] take the row as it is. The reverse complement swaps the
#' IUPAC nucleotide codes (`A`/`T`, `C`/`G`, `R`/`Y`, `K`/`M`, `B`/`V`,
#' `D`/`H`; `S`, `W` and `N` stay; `U` becomes `A`), keeps their case, keeps
#' every other byte as it is, and reverses the bytes. Work and time double.
#'
#' @inheritSection align_edit Work over several processes
#' @inheritParams align_edit
#' @param match Added for an aligned pair of equal bytes (default 2).
#' @param mismatch Added for an aligned pair of differing bytes (default -1).
#'   A positive value rewards mismatches: legal, but a warning says so once
#'   a session, as it is mostly a penalty given without its sign.
#' @param gap_open Subtracted for the first position of a gap (default 3),
#'   0..63.
#' @param gap_extend Subtracted for each further position (default 1),
#'   0..63.
#' @param strand `"+"` (default) aligns `a` as given. `"both"` aligns each
#'   string of `a` also as its reverse complement and keeps the better of
#'   the two; `"-"` aligns the reverse complement only. See "Both strands".
#' @return A data frame of class `velmora_alignments`, one row per pair in
#'   input order, with columns
#'   \describe{
#'     \item{score}{integer: the best local score, 0 when no pair of bytes
#'       scores above 0; `NA` when `too_large`.}
#'     \item{resolved}{logical: a score was computed.}
#'     \item{too_large}{logical: the grid exceeds the cell limit and windows
#'       cannot give the exact answer (see Long sequences).}
#'     \item{a_start, b_start, a_end, b_end}{integer: the aligned stretches,
#'       as 1-based byte positions with both ends included, so that
#'       `substr(a, a_start, a_end)` is the aligned part of an ASCII `a`;
#'       `NA` when there is no alignment (score 0, an empty string, or too
#'       large). On UTF-8 text see [velmora-encoding] for cutting bytes.}
#'     \item{cigar}{character: the alignment, one letter per column; `NA`
#'       when `cigar = FALSE` or `too_large`; `""` when the score is 0.}
#'     \item{rescore_ok, wellformed_ok}{logical self-checks: rescoring the
#'       alignment (each run of equal gap letters as one gap) gives `score`;
#'       it agrees with the bytes and spans exactly the stretches. `FALSE`
#'       when no alignment was built.}
#'     \item{a, b}{character: the two strings of the pair.}
#'   }
#'   A pair with `NA` has `NA` in every column but `a` and `b`. With
#'   `strand = "-"` or `"both"`, a column `strand` follows `too_large`.
#'   [write_sam()] writes reads as SAM records; [sam_cigar()] the CIGARs
#'   alone, with soft clips.
#' @references Smith, T. F. and Waterman, M. S. (1981). Identification of
#'   common molecular subsequences. *Journal of Molecular Biology* 147,
#'   195-197.
#'
#'   Gotoh, O. (1982). An improved algorithm for matching biological
#'   sequences. *Journal of Molecular Biology* 162, 705-708.
#' @section Reads against several references:
#' `align_local()` pairs its inputs: `align_local(reads, references)` with
#' several references aligns read `i` against reference `i` only (or every
#' read against the one reference, or one read against every reference).
#' To find each read's best hit over a set of references (a genome's
#' chromosomes and plasmids, a panel of amplicons), use [align_reads()],
#' which also holds the references once rather than one copy a row.
#'
#' @seealso [align_reads()] for reads against a set of references,
#'   [align_edit()], [alignment()], [alignment_stats()], [sam_cigar()],
#'   [write_sam()]
#' @examples
#' x <- align_local(c("ACGTACGT", "TTGACCA"), c("ACGACGT", "GGACA"))
#' x
#' substr(c("ACGTACGT", "TTGACCA"), x$a_start, x$a_end)
#' alignment(x, 1)
#' @export
align_local <- function(a, b, match = 2, mismatch = -1, gap_open = 3, gap_extend = 1,
                        cigar = TRUE, ..., use_bytes = FALSE, ignore_case = FALSE, strand = "+",
                        cores = getOption("velmora.cores", 1L), cl = NULL,
                        future = getOption("velmora.future", FALSE),
                        progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  if (!identical(strand, "+")) {
    # Both strands (reads.R): this function again, on the reads and their
    # reverse complements.
    return(align_strands(strand, a, b, align_local, match = match,
                         mismatch = mismatch, gap_open = gap_open, gap_extend = gap_extend,
                         cigar = cigar, use_bytes = use_bytes, ignore_case = ignore_case,
                         cores = cores, cl = cl, future = future, progress = progress))
  }
  pairs <- check_pairs(a, b, use_bytes)
  params <- check_local_params(match, mismatch, gap_open, gap_extend)
  cigar <- check_flag(cigar, "cigar")
  ignore_case <- check_flag(ignore_case, "ignore_case")
  workers <- check_workers(cores, cl, future)
  progress <- check_flag(progress, "progress")
  compared <- fold_pairs(pairs, ignore_case)
  unfold_result(align_batch("local", compared, params, cigar, workers, progress), pairs,
                ignore_case)
}

# The scoring parameters of a local alignment, checked, as integers.
check_local_params <- function(match, mismatch, gap_open, gap_extend) {
  params <- list(match = match, mismatch = mismatch, gap_open = gap_open,
                 gap_extend = gap_extend)
  for (name in names(params)) {
    # A gap penalty below 0 would be a gap bonus: it is subtracted.
    lo <- if (startsWith(name, "gap_")) 0L else -max_score_param
    check_score(params[[name]], name, lo)
  }
  params <- lapply(params, as.integer)
  if (params$mismatch > 0L) note_rewarded_mismatch(params$mismatch)
  params
}

# ---- argument checks ---------------------------------------------------------

check_dots <- function(...) {
  if (...length() > 0L) {
    given <- names(list(...))
    given <- if (is.null(given)) character() else given[nzchar(given)]
    known <- setdiff(names(formals(sys.function(sys.parent()))), "...")
    hints <- vapply(given, suggest_argument, "", known = known)
    named <- ifelse(nzchar(hints), sprintf("%s (%s)", given, hints), given)
    stop("unused argument", if (length(given)) paste0(": ", paste(named, collapse = ", ")),
         if (length(given) < ...length() || any(!nzchar(hints))) {
           " (arguments after '...' must be named in full)"
         }, call. = FALSE)
  }
}

# What a misspelt or foreign argument name stands for ("did you mean ...?"),
# or "": names that differ in case, "_" and "." only (stringdist's maxDist
# and useBytes), the names other packages give the number of processes,
# Biostrings' names, and unique prefixes.
suggest_argument <- function(name, known) {
  mean <- function(arg) sprintf("did you mean '%s'?", arg)
  plain <- function(x) gsub("[._]", "", tolower(x))
  hit <- known[plain(known) == plain(name)]
  if (length(hit) == 1L) return(mean(hit))
  if (plain(name) %in% c("nthread", "nthreads", "mccores", "ncores", "threads") &&
      "cores" %in% known) return(mean("cores"))
  foreign <- biostrings_hint(name, known)
  if (nzchar(foreign)) return(foreign)
  hit <- known[startsWith(known, name)]
  if (length(hit) == 1L) mean(hit) else ""
}

# Biostrings' pairwiseAlignment() names, and how their values convert: it
# charges gapOpening + k * gapExtension for a gap of k, this package
# gap_open + (k - 1) * gap_extend.
biostrings_hint <- function(name, known) {
  gaps <- all(c("gap_open", "gap_extend") %in% known)
  hint <- switch(name,
    pattern = if ("a" %in% known) "did you mean 'a'? Biostrings' pattern",
    subject = if ("b" %in% known) "did you mean 'b'? Biostrings' subject",
    gapOpening = if (gaps) {
      "did you mean 'gap_open'? Biostrings' gapOpening is gap_open - gap_extend"
    } else "gap penalties are align_local()'s gap_open and gap_extend",
    gapExtension = if (gaps) {
      "did you mean 'gap_extend'? the same value as Biostrings' gapExtension"
    } else "gap penalties are align_local()'s gap_open and gap_extend",
    type = paste("align_local() is Biostrings' type = \"local\"; align_edit() aligns",
                 "whole strings at unit costs"))
  if (is.null(hint)) "" else hint
}

# The strings of one input as a character vector, names kept. Accepted:
# character vectors; factors (their labels); Biostrings' sequences (XString
# and XStringSet classes such as DNAString or DNAStringSet: their letters),
# read through as.character() without Biostrings being a dependency; and a
# vector of nothing but NA, of any atomic type. Strings are then made what R
# compares (see compared_strings()) unless use_bytes is TRUE.
check_strings <- function(x, name, use_bytes = FALSE) {
  # Not asked of S4 objects: is.array() of one looks its class up, which
  # attaches the package that defines it.
  if (!isS4(x) && is.array(x) && length(dim(x)) > 1L) {
    stop(sprintf(paste("'%s' is a matrix (%s) and would be read as one vector of its",
                       "%d elements: give a vector, such as as.vector(%s) or one column",
                       "%s[, 1]"), name, paste(dim(x), collapse = " x "), length(x),
                 name, name), call. = FALSE)
  }
  compared_strings(read_strings(x, name), use_bytes)
}

read_strings <- function(x, name) {
  if (is.character(x)) return(x)
  # S4 objects first: is.factor() of an S4 object looks its class up, which
  # attaches the package that defines it.
  if (isS4(x)) {
    if (is_biostrings(x)) return(as.character(x))
  } else {
    if (is.factor(x)) return(stats::setNames(as.character(x), names(x)))
    # NaN is NA too, but as.character() would turn it into the text "NaN".
    if (is.atomic(x) && !is.null(x) && all(is.na(x))) {
      return(stats::setNames(rep(NA_character_, length(x)), names(x)))
    }
  }
  stop(sprintf(paste("'%s' must be a character vector, not %s (factors and Biostrings",
                     "sequences are read too): use as.character()"), name, describe_type(x)),
       call. = FALSE)
}

# Whether an S4 object is a sequence or set of sequences of Biostrings. The
# class is recognised without attaching anything: Biostrings' own classes
# load its namespace (needed for its as.character() methods); classes of
# other packages are asked only when their package is loaded already.
is_biostrings <- function(x) {
  pkg <- attr(class(x), "package")
  if (identical(pkg, "Biostrings")) {
    if (!requireNamespace("Biostrings", quietly = TRUE)) {
      stop(sprintf("reading a %s needs the Biostrings package, which is not installed",
                   class(x)[1L]), call. = FALSE)
    }
  } else if (is.null(pkg) || !isNamespaceLoaded(pkg) || !isNamespaceLoaded("Biostrings")) {
    return(FALSE)
  }
  methods::is(x, "XString") || methods::is(x, "XStringSet")
}

describe_type <- function(x) {
  if (is.null(x)) return("NULL")
  if (isS4(x) || is.object(x)) return(paste0("an object of class ", class(x)[1L]))
  paste0("an object of type ", typeof(x))
}

# Both inputs checked and their lengths matched. The strings keep their
# names; new_alignments() makes row names of them.
check_pairs <- function(a, b, use_bytes = FALSE) {
  check_flag(use_bytes, "use_bytes")
  a <- check_strings(a, "a", use_bytes)
  b <- check_strings(b, "b", use_bytes)
  na <- length(a)
  nb <- length(b)
  if (na != nb && na != 1L && nb != 1L) {
    stop(sprintf("'a' and 'b' must have the same length or one of them length 1, not %d and %d",
                 na, nb), call. = FALSE)
  }
  note_rna_against_dna(a, b)
  list(a = a, b = b, n = if (na == 0L || nb == 0L) 0L else max(na, nb))
}

# ---- legal arguments that are almost always slips ------------------------------

# What has been said once in this session.
said <- new.env(parent = emptyenv())

# A positive mismatch rewards differing bytes: legal, but mostly a penalty
# given without its sign. Said once a session.
note_rewarded_mismatch <- function(mismatch) {
  if (isTRUE(said$mismatch)) return(invisible())
  said$mismatch <- TRUE
  warning(sprintf(paste("'mismatch' is %d: a positive value rewards pairs of differing bytes.",
                        "A mismatch penalty is negative (the default is -1); give",
                        "mismatch = %d if a penalty was meant. Said once per session."),
                  mismatch, -mismatch), call. = FALSE)
}

# U never matches T: RNA (U and no T) against DNA (T and no U) scores every
# U as a mismatch. Said at each call where one side is RNA and the other DNA
# (IUPAC letters only), as the first 100,000 bytes of their first 1,000
# strings tell: scanning 10^6 reads or a genome would cost seconds.
note_rna_against_dna <- function(a, b) {
  a <- leading_bytes(a)
  b <- leading_bytes(b)
  if ((is_nucleic(a, "U", "T") && is_nucleic(b, "T", "U")) ||
      (is_nucleic(a, "T", "U") && is_nucleic(b, "U", "T"))) {
    warning(paste("one side holds RNA (U, no T) and the other DNA (T, no U): U never matches",
                  "T, so every U scores as a mismatch. Convert first, with chartr(\"Uu\", \"Tt\", x)",
                  "or Biostrings' DNAStringSet() of an RNAStringSet"), call. = FALSE)
  }
}

leading_bytes <- function(x, strings = 1000L, bytes = 1e5L) {
  x <- x[seq_len(min(length(x), strings))]
  x <- x[!is.na(x)]
  Encoding(x) <- "bytes"
  substr(x, 1L, bytes)
}

# Whether the strings are nucleotides that hold `has` (either case) but not
# `lacks`. The cheap searches for a letter run first.
is_nucleic <- function(x, has, lacks) {
  if (!length(x)) return(FALSE)
  holds <- function(l) {
    any(grepl(l, x, fixed = TRUE, useBytes = TRUE)) ||
      any(grepl(tolower(l), x, fixed = TRUE, useBytes = TRUE))
  }
  if (!holds(has) || holds(lacks)) return(FALSE)
  !any(grepl("[^ACGTURYKMSWBDHVNacgturykmswbdhvn.-]", x, perl = TRUE, useBytes = TRUE))
}

check_whole <- function(x, name, lo, hi) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != trunc(x) || x < lo || x > hi) {
    stop(sprintf("'%s' must be a single whole number in [%d, %d]", name, lo, hi),
         call. = FALSE)
  }
  invisible(x)
}

# A scoring parameter of align_local(); the bound keeps every score and
# intermediate value of the largest grid within 32-bit integers.
check_score <- function(x, name, lo) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != trunc(x) || x < lo ||
      x > max_score_param) {
    stop(sprintf(paste("'%s' must be a single whole number in [%d, %d]: %d is the largest",
                       "magnitude that keeps every score within 32-bit integers",
                       "(?align_local, section Scoring)"), name, lo, max_score_param,
                 max_score_param), call. = FALSE)
  }
  invisible(x)
}

# max_dist of the edit routine, with the largest cap named when it is passed.
check_max_dist <- function(x) {
  if (is.numeric(x) && length(x) == 1L && !is.na(x) && x > max_dist_limit) {
    stop(sprintf(paste("'max_dist' must be at most %d (the default), the largest cap:",
                       "every distance up to %d is found, larger ones are NA"),
                 max_dist_limit, max_dist_limit), call. = FALSE)
  }
  check_whole(x, "max_dist", 0L, max_dist_limit)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  }
  x
}

# ---- the result ----------------------------------------------------------------

# The result: the kernel's columns, then the two sequences of each pair
# (columns a and b), so that every row carries what alignment() and
# sam_cigar() need through subsetting, `[<-` and rbind(). Row names are the
# names of a (when a is not recycled), else those of b.
new_alignments <- function(kind, cols, params, a, b) {
  n <- length(cols[[1L]])
  cols$a <- rep_len(unname(a), n)
  cols$b <- rep_len(unname(b), n)
  structure(cols, class = c("velmora_alignments", "data.frame"),
            row.names = pair_names(a, b, n),
            velmora = list(kind = kind, params = params))
}

# Row names from the inputs' names: missing and empty names become the row
# number, and repeated ones are made unique with make.unique().
pair_names <- function(a, b, n) {
  nm <- if (length(a) == n && !is.null(names(a))) names(a) else
    if (length(b) == n && !is.null(names(b))) names(b)
  if (is.null(nm) || n == 0L) return(.set_row_names(n))
  blank <- is.na(nm) | !nzchar(nm)
  nm[blank] <- as.character(which(blank))
  make.unique(nm)
}

# Subsetting keeps what the rows were computed with (kind and parameters),
# also when columns are picked.
#' @export
`[.velmora_alignments` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) attr(out, "velmora") <- attr(x, "velmora")
  out
}

# "edit" or "local": from the result's attribute, else from its columns;
# NULL when neither tells.
result_kind <- function(x) {
  kind <- attr(x, "velmora")$kind
  if (!is.null(kind)) return(kind)
  if (any(c("too_large", "a_start") %in% names(x))) return("local")
  NULL
}
