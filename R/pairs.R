# All pairs within a distance, as a table: deduplication and fuzzy joins.

#' Every pair of strings within an edit distance
#'
#' Every pair of a string of `x` and a string of `y` (or two strings of `x`
#' when `y` is `NULL`) whose edit distance, as [align_edit()] computes it,
#' is at most `max_dist`, as a table of positions and distances. Where
#' [edit_matrix()] holds every pair, this holds the answer only: its memory
#' grows with the inputs and the pairs found, so a million strings fit in a
#' few GB. Every distance is the edit routine's own.
#'
#' @section Which pairs are aligned:
#' Write `k` for `max_dist`, `|r|` for the number of bytes of `r` and `d`
#' for the distance of `r` and `s`. Each distinct string is handled once
#' however often it repeats. Of the two sides, one is indexed (the larger;
#' with `y = NULL` both are `x`) and the other's strings are looked up in
#' the index in blocks (the jobs that workers take). A pair reaches the
#' routine, capped at `k`, only after these filters, none of which drops a
#' pair within `k`:
#' * Segments (Li, Deng, Wang and Feng, "Pass-Join", PVLDB 5, 2011; TODS 38,
#'   2013). Each indexed string `r` of at least `k + 1` bytes is cut into
#'   `k + 1` segments of `floor(|r| / (k + 1))` bytes or one more (the
#'   longer last). Take an optimal edit script from `r` to `s` and charge
#'   each edit to one segment of `r` (a substitution or deletion to the
#'   segment of its byte, an insertion to the segment on its left, the first
#'   one before the string's first byte). Let `e_1, ..., e_{k+1}` be the
#'   charges and `i` the first segment where `(e_1 - 1) + ... + (e_i - 1)`
#'   falls below 0: it exists, since the whole sum is at most
#'   `k - (k + 1) = -1`, and the sum steps down by at most 1, so the sum
#'   before `i` is 0 and `e_i = 0`. Segment `i` is then unchanged in `s`,
#'   shifted from its place in `r` by `t`, with exactly `i - 1` edits before
#'   it and at most `k + 1 - i` after it. Each edit moves what follows by at
#'   most one, so with `D = |s| - |r|`: `|t| <= i - 1`,
#'   `|D - t| <= k + 1 - i` and `|t| + |D - t| <= k` (the TODS paper's
#'   multi-match-aware substring selection, with the position window of the
#'   PVLDB paper). So a string `s` looks up, for every indexed length within
#'   `k` of its own and every segment, only its substrings at those shifts,
#'   and the strings with a hit go on. Strings shorter than `k + 1` bytes
#'   cannot be cut into `k + 1` non-empty segments: they are not indexed,
#'   and meet every string of the other side whose length is within `k` of
#'   theirs. When the index gives a string more hits than the strings whose
#'   length is within `k` of its own, those strings go on instead, which is
#'   just as exact (real name lists are skewed: a short, common segment can
#'   hit thousands).
#' * Length. Each edit changes the length by at most one, so
#'   `d >= abs(|r| - |s|)`: only lengths at most `k` apart are looked up.
#' * Count bound. In an alignment with `d` edits, every byte of `r` not
#'   matched to an equal byte of `s` costs one edit; there are at most
#'   `common = sum over byte values c of min(count of c in r, count of c in
#'   s)` matched bytes, so `d >= max(|r|, |s|) - common`, and only pairs
#'   with that bound at most `k` go on. It costs a few vectorised steps per
#'   distinct byte of a string, less than the next filter: measured on
#'   3x10^4 names at `k = 2`, it saves about a third of the time; on DNA,
#'   where it drops few pairs, it costs no measurable time.
#' * Bit-parallel distance, for pairs whose shorter string has 1 to 30
#'   bytes: the distance itself, by Myers' algorithm (G. Myers, J. ACM 46,
#'   1999), the shorter string as the pattern; a column of the edit table
#'   is kept as its steps of +1 and -1 between rows, two 30-bit integers,
#'   and a block of pairs advances a byte at a time in a few vectorised
#'   operations. Pairs with an empty string are at the other's length. Only
#'   pairs found within `k` go on.
#'
#' The blocks hold about 500,000 candidate pairs each (memory beside the
#' answer stays within tens of MB); a job looks up about 100,000
#' substrings. What remains costs one routine call a pair (a few
#' microseconds): many pairs within `max_dist` make a call bound by that.
#'
#' @section Work over several processes:
#' The jobs (blocks of strings with their lookups, filters and alignments)
#' run on the package's workers (`cores`), the workers of `cl` or the plan
#' of the future framework (`future = TRUE`), as in [align_edit()] (see
#' [velmora-workers]): the index goes to each worker once a call, the jobs
#' carry positions only. Workers are used when they pay.
#'
#' @param x,y Character vectors (or factors and Biostrings sequences, read as
#'   in [align_edit()]); `y = NULL` (default) pairs `x` with itself. `NA`
#'   never pairs; `""` pairs like any string (with strings of at most
#'   `max_dist` bytes). Strings are compared byte by byte, in UTF-8 unless
#'   `use_bytes = TRUE`: see [align_edit()] and [velmora-encoding].
#' @param max_dist Largest distance reported: one whole number in 0..511
#'   (default 2). Small values are what make the search fast.
#' @param ignore_case `FALSE` (default) or `TRUE`: with `TRUE`, the ASCII
#'   letters compare without case ("a" equals "A"); other bytes, such as
#'   those of UTF-8 letters, compare as they are.
#' @inheritParams align_edit
#' @return A data frame with integer columns `x` and `y` (positions in `x`
#'   and `y`; with `y = NULL`, positions in `x` with `x < y`) and `dist`,
#'   one row per pair within `max_dist`, ordered by `x` then `y`.
#' @seealso [edit_match()] for the nearest entry of each string;
#'   [edit_matrix()] for every distance as a matrix.
#' @examples
#' people <- c("Anna Smith", "Ana Smith", "John Brown", "Jon Browne", "anna smith")
#' edit_pairs(people, max_dist = 2)
#' edit_pairs(people, max_dist = 1, ignore_case = TRUE)
#' edit_pairs(c("Paris", "Lyon"), c("Pari", "Lyons", "Lion", "Nice"), max_dist = 1)
#' @export
edit_pairs <- function(x, y = NULL, max_dist = 2, ..., use_bytes = FALSE, ignore_case = FALSE,
                       cores = getOption("velmora.cores", 1L), cl = NULL,
                       future = getOption("velmora.future", FALSE),
                       progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  same <- is.null(y)
  call <- check_match_call(x, y, "y", max_dist, use_bytes, ignore_case, cores, cl, future,
                           progress)
  xs <- distinct_strings(call$x)
  ys <- if (same) xs else distinct_strings(call$y)
  found <- distinct_pairs(xs, ys, same, call)
  gx <- position_groups(xs$at)
  gy <- if (same) gx else position_groups(ys$at)
  out <- expand_positions(found$i, found$j, found$d, gx, gy)
  if (same) {
    copies <- copy_pairs(gx)
    out <- list(x = c(pmin.int(out$x, out$y), copies$x), y = c(pmax.int(out$x, out$y), copies$y),
                d = c(out$d, integer(length(copies$x))))
  }
  o <- order(out$x, out$y, method = "radix")
  data.frame(x = out$x[o], y = out$y[o], dist = out$d[o])
}

# The positions of each distinct string, grouped: string u at
# o[start[u] + 0:(count[u] - 1)], in increasing order.
position_groups <- function(at) {
  ok <- which(!is.na(at))
  o <- ok[order(at[ok], method = "radix")]
  count <- tabulate(at[ok], max(0L, at[ok]))
  list(o = o, count = count, start = cumsum(count) - count + 1L)
}

# Every pair of positions (x of string i, y of string j) of the distinct
# pairs (i, j, d).
expand_positions <- function(i, j, d, gx, gy) {
  cx <- gx$count[i]
  pair <- rep.int(seq_along(i), cx)
  x <- gx$o[sequence(cx, from = gx$start[i])]
  cy <- gy$count[j][pair]
  list(x = rep.int(x, cy), y = gy$o[sequence(cy, from = gy$start[j][pair])],
       d = rep.int(d[pair], cy))
}

# The pairs x < y of positions holding the same string.
copy_pairs <- function(g) {
  n <- length(g$o)
  if (!n) return(list(x = integer(), y = integer()))
  owner <- rep.int(seq_along(g$count), g$count)
  rank <- seq_len(n) - g$start[owner] + 1L
  after <- g$count[owner] - rank
  list(x = rep.int(g$o, after), y = g$o[sequence(after, from = seq_len(n) + 1L)])
}
