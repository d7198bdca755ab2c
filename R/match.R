# Many-against-many edit distances: the distance matrix and the nearest-entry
# lookup. Both align as few pairs as they can prove they need: repeated
# strings once, pairs whose lengths differ by more than the cap never, and
# otherwise only the pairs that pass the piece filter below. Every distance
# they report comes from the edit routine.

#' Edit distances of every string against every other
#'
#' The edit distance (as [align_edit()] computes it) of each string of `x`
#' against each string of `y`, or of `x` against itself when `y` is `NULL`.
#' Distances above `max_dist` are not computed: they are `NA`, or `fill`.
#' A small `max_dist` is what makes the matrix fast, since most pairs are
#' then never aligned (see "Which pairs are aligned").
#'
#' @section Which pairs are aligned:
#' Equal strings are at distance 0, and each distinct string is aligned once
#' however often it repeats. Two strings whose lengths differ by more than
#' `max_dist` cannot be within it. The remaining pairs go through a filter
#' that is exact, the pigeonhole rule: cut a string `r` into `max_dist + 1`
#' pieces that do not overlap. An edit script of at most `max_dist`
#' operations turning `r` into `s` touches at most `max_dist` of them (a
#' substitution or deletion falls in one piece, an insertion inside at most
#' one), so at least one piece appears unchanged in `s`. It is found there
#' shifted by `d` from its place in `r`, where `|d|` is at most the number of
#' edits before the piece and `|nchar(s) - nchar(r) - d|` at most the number
#' after it, so `|d| + |nchar(s) - nchar(r) - d| <= max_dist`. The pieces of
#' the larger vector are put in a hash table (keyed by the string's length,
#' the piece's number and its bytes); each string of the other vector looks up
#' its substrings at the shifts that rule allows, and only pairs with a hit are
#' aligned, with the routine's cap at `max_dist`. So no pair within
#' `max_dist` is missed. When the pieces get so short that the lookups would
#' yield more pairs than the length rule leaves (a large `max_dist`, short
#' strings, a small alphabet), every pair the length rule leaves is aligned
#' instead, which is just as exact.
#'
#' @section Clustering:
#' With `y = NULL` the matrix is symmetric with zeros on the diagonal, so
#' [stats::as.dist()] turns it into a `dist` object. [stats::hclust()] needs
#' finite distances: give `fill` a value above `max_dist`, for example
#' `hclust(as.dist(edit_matrix(x, max_dist = 3, fill = 4)))`, where all pairs
#' further apart than 3 count as 4. `NA` strings stay `NA` whatever `fill`
#' is; drop them first.
#'
#' @section Work over several processes:
#' The filter runs in the calling process; the alignments of the pairs it
#' leaves are cut into chunks and spread over the package's workers
#' (`cores`), the workers of `cl` or the plan of the future framework
#' (`future = TRUE`), as in [align_edit()] (see [velmora-workers]), when
#' they are enough work to pay for it. Workers pay when many pairs are
#' left: a large `max_dist` on short strings.
#'
#' @param x,y Character vectors (or factors and Biostrings sequences, read as
#'   in [align_edit()]); `y = NULL` (default) compares `x` with itself. `NA`
#'   gives a row (or column) of `NA`. Strings are compared byte by byte, in
#'   UTF-8 unless `use_bytes = TRUE`: see [align_edit()] and
#'   [velmora-encoding].
#' @param max_dist Largest distance computed: one whole number in 0..511
#'   (default 511, the routine's limit).
#' @param fill The value given to pairs further apart than `max_dist`: `NA`
#'   (default) or a number above `max_dist` (`Inf` is allowed).
#' @inheritParams align_edit
#' @return An integer matrix with `length(x)` rows and `length(y)` columns
#'   (a double matrix when `fill` is not a whole number, such as `Inf`). Row
#'   names are `names(x)`, or the strings of `x` when it has no names; column
#'   names likewise from `y` (or `x` when `y` is `NULL`).
#' @seealso [edit_match()] for the nearest entry of a table; [align_edit()]
#'   for the alignments themselves.
#' @examples
#' edit_matrix(c("kitten", "sitting", "mitten", NA), max_dist = 3)
#' edit_matrix(c("ACGT", "AGT"), c("ACGA", "TTTT", "ACGT"), max_dist = 2)
#'
#' reads <- c(a = "ACGTACGTAA", b = "ACGTTCGTAA", c = "TTTTGGGGCC", d = "ACGTACGTA")
#' d <- edit_matrix(reads, max_dist = 2, fill = 3)
#' cutree(hclust(as.dist(d)), h = 2)
#' @export
edit_matrix <- function(x, y = NULL, max_dist = 511, fill = NA, ..., use_bytes = FALSE,
                        cores = getOption("velmora.cores", 1L), cl = NULL,
                        future = getOption("velmora.future", FALSE),
                        progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  check_flag(use_bytes, "use_bytes")
  x <- check_strings(x, "x", use_bytes)
  same <- is.null(y)
  if (!same) y <- check_strings(y, "y", use_bytes)
  check_max_dist(max_dist)
  k <- as.integer(max_dist)
  fill <- check_fill(fill, k)
  workers <- check_workers(cores, cl, future)
  progress <- check_flag(progress, "progress")

  xs <- distinct_strings(x)
  ys <- if (same) xs else distinct_strings(y)
  # Index the larger side: its pieces are cut once, the other side's
  # substrings are taken at several shifts.
  swap <- !same && length(xs$unique) > length(ys$unique)
  probe <- if (swap) ys$unique else xs$unique
  ref <- if (swap) xs$unique else ys$unique
  pairs <- candidate_pairs(probe, ref, k, same)
  d <- integer(length(pairs$i))
  if (!same) {
    # A string on both sides is at distance 0 from itself, without an
    # alignment (the filter always finds such a pair).
    at <- match(probe, ref)
    eq <- !is.na(at[pairs$i]) & at[pairs$i] == pairs$j
    d[!eq] <- verify_pairs(probe, ref, pairs$i[!eq], pairs$j[!eq], k, workers, progress)
  } else {
    d <- verify_pairs(probe, ref, pairs$i, pairs$j, k, workers, progress)
  }
  hit <- !is.na(d)
  i <- pairs$i[hit]
  j <- pairs$j[hit]
  d <- d[hit]
  if (swap) {
    tmp <- i
    i <- j
    j <- tmp
  }

  dist <- matrix(if (is.na(fill)) NA_integer_ else fill,
                 length(xs$unique), length(ys$unique))
  dist[cbind(i, j)] <- d
  if (same) {
    dist[cbind(j, i)] <- d
    dist[cbind(seq_along(xs$unique), seq_along(xs$unique))] <- 0L
  }
  # Spread over the input's order when it has repeats or NA.
  if (!identical(xs$at, seq_along(xs$unique)) || !identical(ys$at, seq_along(ys$unique))) {
    dist <- dist[xs$at, ys$at, drop = FALSE]
  }
  dimnames(dist) <- list(labels_of(x), labels_of(if (same) x else y))
  dist
}

#' Position of the nearest entry of a table
#'
#' For each string of `x`, the position in `table` of its nearest entry by
#' edit distance (as [align_edit()] computes it), when that distance is at
#' most `max_dist`. Like [match()], but tolerant of edits: with `max_dist = 0`
#' it is `match()`. Strings are compared byte by byte in UTF-8, those with a
#' declared encoding translated first as `match()` does (a Latin-1 "café"
#' finds a UTF-8 "café" at distance 0); with `use_bytes = TRUE`, as the
#' bytes they hold. See [velmora-encoding].
#'
#' @section Ties and distances:
#' Among entries at the same smallest distance the first in `table` wins, as
#' in [match()]. With `dist = TRUE` the result is a data frame with columns
#' `match` (the position, or `nomatch`) and `dist` (the distance, `NA` when
#' no entry is within `max_dist`), one row per string of `x`.
#'
#' @section How the lookup proceeds:
#' Strings found unchanged in `table` are at distance 0. For the others the
#' search tries the caps 1, 2, ..., `max_dist` in turn, each with the exact
#' piece filter described in [edit_matrix()] (the table's entries cut into
#' cap + 1 pieces). At each cap, a string's candidates are aligned in
#' table order and the first one within the cap ends its search: all smaller
#' distances were ruled out at the caps before. So a string with a close
#' entry costs the same whatever `max_dist` is. Once the pieces are too short
#' for the filter to pay, the strings still unanswered are aligned against
#' every entry whose length is within `max_dist` of theirs, in table order,
#' with the cap lowered to one below the best distance found so far.
#'
#' @inheritSection edit_matrix Work over several processes
#' @param x Character vector of strings to look up (or a factor or
#'   Biostrings sequences, read as in [align_edit()]). `NA` gets `nomatch`.
#'   Distances count bytes (see [velmora-encoding]).
#' @param table Character vector of entries, read likewise; `NA` entries are
#'   never matched.
#' @param max_dist Largest distance accepted: one whole number in 0..511
#'   (default 511: the nearest entry whatever its distance, for strings
#'   shorter than that).
#' @param nomatch The value returned when no entry is within `max_dist`
#'   (default `NA_integer_`), as in [match()]: `NA` or one whole number
#'   within R's integers.
#' @param dist `FALSE` (default) or `TRUE`: return the distances too, as a
#'   data frame.
#' @inheritParams align_edit
#' @return An integer vector of positions in `table`, the length of `x`; or,
#'   with `dist = TRUE`, a data frame with columns `match` and `dist`.
#' @seealso [edit_matrix()]
#' @examples
#' cities <- c("Paris", "London", "Lyon", "Berlin", "Bern")
#' edit_match(c("Pariss", "Lndon", "Bern", "Lion", "Tokyo"), cities, max_dist = 2)
#' edit_match(c("Bernn", "Tokyo"), cities, max_dist = 2, dist = TRUE)
#' edit_match("Lyons", cities, max_dist = 0, nomatch = 0L)
#' @export
edit_match <- function(x, table, max_dist = 511, nomatch = NA_integer_, dist = FALSE, ...,
                       use_bytes = FALSE,
                       cores = getOption("velmora.cores", 1L), cl = NULL,
                       future = getOption("velmora.future", FALSE),
                       progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  check_flag(use_bytes, "use_bytes")
  x <- check_strings(x, "x", use_bytes)
  table <- check_strings(table, "table", use_bytes)
  check_max_dist(max_dist)
  k <- as.integer(max_dist)
  nomatch <- check_nomatch(nomatch)
  dist <- check_flag(dist, "dist")
  workers <- check_workers(cores, cl, future)
  progress <- check_flag(progress, "progress")

  xs <- distinct_strings(x)
  ts <- distinct_strings(table)
  query <- xs$unique
  entry <- ts$unique
  best <- match(query, entry)
  best_d <- rep(NA_integer_, length(query))
  best_d[!is.na(best)] <- 0L
  todo <- which(is.na(best))
  for (cap in seq_len(k)) {
    if (length(todo) == 0L || length(entry) == 0L) break
    pairs <- candidate_pairs(query[todo], entry, cap, same = FALSE, give_up = cap < k)
    floor <- cap
    if (is.null(pairs)) {
      # The filter no longer pays: every entry the length rule leaves, with the
      # full cap, lowered as closer entries turn up.
      pairs <- length_pairs(nchar(query[todo], "bytes"), nchar(entry, "bytes"),
                            seq_along(todo), k)
      cap <- k
    }
    found <- nearest_pairs(query, entry, todo[pairs$i], pairs$j, cap, floor, workers,
                           progress)
    best[found$q] <- found$j
    best_d[found$q] <- found$d
    todo <- todo[is.na(best[todo])]
    if (cap == k) break
  }

  pos <- ts$first[best[xs$at]]
  pos[is.na(pos)] <- nomatch
  if (!dist) return(pos)
  data.frame(match = pos, dist = best_d[xs$at])
}

# ---- arguments -----------------------------------------------------------------

check_fill <- function(fill, k) {
  if (!is.numeric(fill) && !(is.logical(fill) && length(fill) == 1L && is.na(fill)) ||
      length(fill) != 1L || (!is.na(fill) && fill <= k)) {
    stop("'fill' must be NA or a single number above 'max_dist'", call. = FALSE)
  }
  if (is.na(fill)) return(NA_integer_)
  if (fill == trunc(fill) && fill <= .Machine$integer.max) as.integer(fill) else as.double(fill)
}

# A whole number that is an R integer, or NA.
check_nomatch <- function(nomatch) {
  if (length(nomatch) == 1L && is.na(nomatch) && (is.numeric(nomatch) || is.logical(nomatch))) {
    return(NA_integer_)
  }
  if (!is.numeric(nomatch) || length(nomatch) != 1L || nomatch != trunc(nomatch) ||
      abs(nomatch) > .Machine$integer.max) {
    stop("'nomatch' must be a single whole number (an R integer), or NA", call. = FALSE)
  }
  as.integer(nomatch)
}

# Dimension names: the vector's names, else its strings.
labels_of <- function(x) {
  if (is.null(names(x))) unname(x) else names(x)
}

# The distinct strings of x (NA left out) as the routine sees them: non-ASCII
# strings are marked as bytes, so that unique(), match() and substring()
# work on their bytes (check_strings() has already translated declared
# encodings to UTF-8, unless use_bytes is TRUE). `at` maps each
# element of x to its distinct string (NA for NA), `first` each distinct
# string to its first position in x.
distinct_strings <- function(x) {
  x <- unname(x)
  Encoding(x) <- "bytes"
  u <- unique(x[!is.na(x)])
  list(unique = u, at = match(x, u), first = match(u, x))
}

# ---- the piece filter ------------------------------------------------------------

# Where the k + 1 pieces of a string of each length in `len` lie: one row per
# length and piece, pieces of floor(len / (k + 1)) bytes and the last
# len %% (k + 1) of them one byte longer. start is 0-based.
piece_layout <- function(len, k) {
  n <- k + 1L
  l <- rep(len, each = n)
  piece <- rep(seq_len(n) - 1L, length(len))
  base <- l %/% n
  long_from <- n - l %% n
  list(len = l, start = piece * base + pmax(0L, piece - long_from),
       width = base + (piece >= long_from))
}

# The hash table of the pieces of every reference string of at least k + 1
# bytes. A piece is known by its layout row (length and piece number) and
# its bytes; the bytes are numbered by match() against the distinct pieces
# (strings are hashed once, in R's string cache), and the key is the number
# row * (number of distinct pieces + 1) + that number, so no new strings are
# built. `owner` lists the strings holding each key, grouped by key, the
# group of key g at first[g] .. first[g] + count[g] - 1.
piece_index <- function(ref, len, k) {
  n <- k + 1L
  long <- which(len >= n)
  lens <- sort(unique(len[long]))
  lay <- piece_layout(lens, k)
  rows <- rep((match(len[long], lens) - 1L) * n, each = n) + seq_len(n)
  piece <- substring(rep(ref[long], each = n), lay$start[rows] + 1L,
                     lay$start[rows] + lay$width[rows])
  pieces <- unique(piece)
  key <- piece_key(rows, match(piece, pieces), length(pieces))
  keys <- unique(key)
  id <- match(key, keys)
  count <- tabulate(id, length(keys))
  list(keys = keys, pieces = pieces, owner = rep(long, each = n)[order(id)],
       count = count, first = cumsum(count) - count + 1L, lay = lay)
}

# The key of a piece from its layout row and the number of its bytes among
# the `size` distinct pieces (NA for bytes no reference piece has).
piece_key <- function(row, id, size) row * (size + 1) + id

# The substrings a probe string of length lp looks up: for every layout row
# of a length within k of lp, the piece's start moved by each allowed shift.
# Returns the row numbers, 0-based starts and widths.
probe_spec <- function(lp, lay, k) {
  rows <- which(abs(lay$len - lp) <= k)
  diff <- lp - lay$len[rows]
  slack <- (k - abs(diff)) %/% 2L
  count <- abs(diff) + 2L * slack + 1L
  r <- rep(rows, count)
  start <- lay$start[r] + rep(pmin(0L, diff) - slack, count) + sequence(count) - 1L
  width <- lay$width[r]
  ok <- start >= 0L & start + width <= lp
  list(row = r[ok], start = start[ok], width = width[ok])
}

# Pairs (i in probe, j in ref) that may be within k, by the pigeonhole rule
# (see edit_matrix()). With same = TRUE probe and ref are one vector and only
# pairs i < j are returned. Probes are handled in blocks, so memory stays
# bounded; a block where the lookups would give more pairs than the length
# rule takes the length rule's pairs instead. With give_up = TRUE the result
# is NULL once the lookups give half as many as the length rule: a lookup
# stops there and makes its final pass over every pair, which costs about
# as much as one more cap.
candidate_pairs <- function(probe, ref, k, same, give_up = FALSE) {
  lp <- nchar(probe, "bytes")
  lr <- nchar(ref, "bytes")
  index <- piece_index(ref, lr, k)
  short <- which(lr <= k)
  lens <- sort(unique(lp))
  specs <- lapply(lens, probe_spec, lay = index$lay, k = k)
  spec_n <- lengths(lapply(specs, `[[`, "row"))
  code <- match(lp, lens)
  # Blocks of about a million substrings or pairs.
  by_length <- length_pairs(lp, lr, seq_along(lp), k, count_only = TRUE)
  work <- spec_n[code] + by_length
  block <- cumsum(as.double(work)) %/% 1e6
  out_i <- list()
  out_j <- list()
  for (b in unique(block)) {
    pi <- which(block == b)
    brute <- sum(as.double(by_length[pi]))
    sc <- specs[code[pi]]
    each <- spec_n[code[pi]]
    at <- rep(pi, each)
    row <- unlist(lapply(sc, `[[`, "row"), use.names = FALSE)
    start <- unlist(lapply(sc, `[[`, "start"), use.names = FALSE)
    width <- unlist(lapply(sc, `[[`, "width"), use.names = FALSE)
    piece <- substring(probe[at], start + 1L, start + width)
    key <- piece_key(row, match(piece, index$pieces), length(index$pieces))
    hit <- match(key, index$keys)
    ok <- !is.na(hit)
    at <- at[ok]
    hit <- hit[ok]
    got <- index$count[hit]
    if (give_up && sum(as.double(got)) >= brute / 2) return(NULL)
    if (sum(as.double(got)) >= brute) {
      pairs <- length_pairs(lp[pi], lr, pi, k)
    } else {
      pairs <- list(i = rep(at, got),
                    j = index$owner[sequence(got, from = index$first[hit])])
      if (length(short)) {
        extra <- length_pairs(lp[pi], lr[short], pi, k)
        pairs <- list(i = c(pairs$i, extra$i), j = c(pairs$j, short[extra$j]))
      }
    }
    keep <- if (same) pairs$i < pairs$j else rep(TRUE, length(pairs$i))
    id <- (pairs$i - 1) * length(ref) + pairs$j
    keep <- keep & !duplicated(id)
    out_i[[length(out_i) + 1L]] <- pairs$i[keep]
    out_j[[length(out_j) + 1L]] <- pairs$j[keep]
  }
  list(i = as.integer(unlist(out_i, use.names = FALSE)),
       j = as.integer(unlist(out_j, use.names = FALSE)))
}

# Every pair of a probe (lengths lp, numbers pi) and a reference (lengths lr,
# numbered by position) whose lengths differ by at most k; references in
# order of their numbers within each probe. With count_only, their number
# for each probe.
length_pairs <- function(lp, lr, pi, k, count_only = FALSE) {
  o <- order(lr)
  sorted <- lr[o]
  lo <- findInterval(lp - k - 1L, sorted) + 1L
  count <- findInterval(lp + k, sorted) - lo + 1L
  if (count_only) return(count)
  j <- o[sequence(count, from = lo)]
  i <- rep(pi, count)
  ord <- order(i, j)
  list(i = i[ord], j = j[ord])
}

# ---- verification ----------------------------------------------------------------

# Edit distances of the pairs (a[i], b[j]) by the routine, NA above cap.
verify_pairs <- function(a, b, i, j, cap, workers, progress) {
  pair_distances(a[i], b[j], cap, workers, progress)
}

# The nearest entry of each query among its candidate pairs (query q[i],
# entry j[i]). No distance below `floor` is possible. Returns the queries
# answered, their entries and distances.
nearest_pairs <- function(query, entry, q, j, cap, floor, workers, progress) {
  n <- length(q)
  if (n == 0L) return(list(q = integer(), j = integer(), d = integer()))
  o <- order(q, j)
  q <- q[o]
  j <- j[o]
  d <- pair_distances(query[q], entry[j], cap, workers, progress, group = q, floor = floor)
  hit <- which(!is.na(d))
  # A query split over two chunks may have a hit in each: keep the closest,
  # then the first in the table.
  ord <- hit[order(q[hit], d[hit], j[hit])]
  ord <- ord[!duplicated(q[ord])]
  list(q = q[ord], j = j[ord], d = d[ord])
}
