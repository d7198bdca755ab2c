# Many-against-many edit distances: the distance matrix and the nearest-entry
# lookup. Both align as few pairs as they can prove they need: repeated
# strings once, and otherwise only the pairs that pass the exact filters
# below (length, byte counts, pieces, bit-parallel distance for short
# strings). Every distance they report comes from the edit routine.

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
#' however often it repeats. Every other pair passes these exact filters
#' before the routine aligns it with its cap at `max_dist` (write `k` for
#' `max_dist`, `|r|` for the number of bytes of `r`, `d` for the distance of
#' `r` and `s`); no filter drops a pair within `k`:
#' * Loose cap. `d <= max(|r|, |s|)` (substitute the shorter string's bytes,
#'   insert or delete the rest), so pairs with both lengths at most `k` are
#'   within it and skip the filters.
#' * Length. Each edit changes the length by at most one, so
#'   `d >= abs(|r| - |s|)`: only pairs with lengths at most `k` apart are
#'   considered (strings sorted by length, so each string meets a band).
#' * Byte counts. In an alignment of `r` and `s` with `d` edits, every byte
#'   of `r` that is not matched to an equal byte of `s` costs one edit (a
#'   substitution or a deletion). Matched pairs hold equal bytes, so there
#'   are at most `common = sum over bytes c of min(count of c in r, count of
#'   c in s)` of them, and `d >= |r| - common`; likewise for `s`. So
#'   `d >= max(|r|, |s|) - common`, and a pair is aligned only when that
#'   bound is at most `k`. The counts of all strings are one integer table;
#'   the bound of a string against a whole band is a few vectorised
#'   operations over the columns of its own bytes.
#' * Pieces (when pieces are long enough to be selective, that is when the
#'   number of distinct bytes raised to the typical piece length is at least
#'   64): cut a string `r` into `k + 1` pieces that do not overlap. An edit
#'   script of at most `k` operations turning `r` into `s` touches at most
#'   `k` of them (a substitution or deletion falls in one piece, an
#'   insertion inside at most one), so at least one piece appears unchanged
#'   in `s`. It is found there shifted by `t` from its place in `r`, where
#'   `|t|` is at most the number of edits before the piece and
#'   `|(|s| - |r|) - t|` at most the number after it, so
#'   `|t| + |(|s| - |r|) - t| <= k`. The pieces of the larger vector are put
#'   in a hash table (keyed by the string's length, the piece's number and
#'   its bytes); each string of the other vector looks up its substrings at
#'   the shifts that rule allows, and only pairs with a hit go on. When the
#'   lookups would yield more pairs than the length rule leaves, the length
#'   rule's pairs go on instead, which is just as exact.
#' * Short strings (1 to 30 bytes each, longer than `k`): the distance
#'   itself, by Myers' bit-parallel algorithm (G. Myers, J. ACM 46, 1999):
#'   a column of the edit table is kept as its steps of +1 and -1 between
#'   rows, two 30-bit integers, and a whole block of pairs advances a byte
#'   at a time in a few vectorised bit operations. Only pairs it finds
#'   within `k` are aligned by the routine, whose distance is the one
#'   reported.
#'
#' Few short strings (at most 500 pairs within the length band, none longer
#' than 100 bytes) skip the other filters: their pairs are aligned at once,
#' which costs less than the filters would.
#'
#' The bounds and the bit-parallel distance run over blocks of about a
#' million pairs, so that memory beside the result stays within tens of MB.
#' What remains costs one routine call a pair (a few microseconds): a
#' matrix with many pairs within `max_dist` is bound by that.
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
  same <- is.null(y)
  call <- check_match_call(x, y, "y", max_dist, use_bytes, cores, cl, future, progress)
  x <- call$x
  y <- call$y
  k <- call$k
  fill <- check_fill(fill, k)
  workers <- call$workers
  progress <- call$progress

  xs <- distinct_strings(x)
  ys <- if (same) xs else distinct_strings(y)
  # Index the larger side: its pieces are cut once, the other side's
  # substrings are taken at several shifts.
  swap <- !same && length(xs$unique) > length(ys$unique)
  probe <- if (swap) ys$unique else xs$unique
  ref <- if (swap) xs$unique else ys$unique
  pairs <- small_pairs(probe, ref, k, same, small$matrix)
  if (is.null(pairs)) pairs <- matrix_candidates(probe, ref, k, same)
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

  if (same) {
    # Both halves, and the diagonal.
    u <- seq_along(xs$unique)
    both <- list(i = c(i, j, u), j = c(j, i, u))
    i <- both$i
    j <- both$j
    d <- c(d, d, integer(length(u)))
  }
  dist <- place_distances(i, j, d, xs$at, ys$at, fill)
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
#' Strings found unchanged in `table` are at distance 0. The others are
#' looked up in tiers of a doubling bound `t` = 2, 4, 8, ..., `max_dist`. A
#' tier's candidates for a string are the entries whose length is within `t`
#' of its own and whose byte-count bound (see "Which pairs are aligned" in
#' [edit_matrix()]; it is never below the length difference) lies above the
#' previous tier's `t` and at most this one's; where strings are long, they
#' must also pass the piece filter at the string's best distance so far
#' (`max_dist` before one is found): an entry it drops is further than that
#' best, so it could neither beat nor tie it later. (A table of at most
#' 2,000 entries is bounded in one tier.) Candidates are aligned in
#' order of their bound, then of their position in `table`, in rounds of
#' doubling size over all strings at once, each with the routine's cap at the
#' string's best distance so far (`max_dist` before one is found). A
#' candidate is aligned only when its bound is below that best, or equal to
#' it and the candidate stands earlier in `table` (it could then win the tie).
#' A string is done once its tiers have covered its best distance: every
#' entry not yet aligned has a bound, hence a distance, above the best. So the
#' answer is the first entry at the smallest distance, each entry is aligned
#' at most once for a string, at a cap of at most `max_dist`, and a string
#' with a close entry is answered in the first tiers whatever `max_dist` is.
#'
#' A small lookup (at most 200 pairs within the length band, no string longer
#' than 100 bytes) skips the tiers: each string's pairs are aligned in table
#' order, each with the cap one below the best distance found so far, so the
#' first entry at the smallest distance is the answer here too.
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
  call <- check_match_call(x, table, "table", max_dist, use_bytes, cores, cl, future, progress)
  x <- call$x
  table <- call$y
  k <- call$k
  nomatch <- check_nomatch(nomatch)
  dist <- check_flag(dist, "dist")
  workers <- call$workers
  progress <- call$progress

  xs <- distinct_strings(x)
  ts <- distinct_strings(table)
  query <- xs$unique
  entry <- ts$unique
  best <- match(query, entry)
  best_d <- rep(NA_integer_, length(query))
  best_d[!is.na(best)] <- 0L
  todo <- which(is.na(best))
  if (k > 0L && length(todo) && length(entry)) {
    pairs <- small_pairs(query[todo], entry, k, same = FALSE, small$match)
    found <- if (is.null(pairs)) nearest_entries(query[todo], entry, k, workers, progress) else
      nearest_small(query[todo], entry, pairs, k)
    best[todo] <- found$j
    best_d[todo] <- found$d
  }

  pos <- ts$first[best[xs$at]]
  pos[is.na(pos)] <- nomatch
  if (!dist) return(pos)
  data.frame(match = pos, dist = best_d[xs$at])
}

# The matrix of the input's rows and columns (`at_x`, `at_y`: the distinct
# string of each, NA for NA), built at its final size at once: distances d
# of distinct strings (i, j) are written to every row and column that holds
# them, the rest is `fill`, and rows and columns of NA are NA.
place_distances <- function(i, j, d, at_x, at_y, fill) {
  nx <- length(at_x)
  ny <- length(at_y)
  dist <- matrix(if (is.na(fill)) NA_integer_ else fill, nx, ny)
  if (nx == 0L || ny == 0L) return(dist)
  plain_x <- identical(at_x, seq_len(nx))
  plain_y <- identical(at_y, seq_len(ny))
  if (plain_x && plain_y) {
    dist[i + (j - 1) * nx] <- d
    return(dist)
  }
  # The positions of each distinct string, grouped: string u at
  # ox[start[u] + 0:(count[u] - 1)].
  spread <- function(at) {
    ok <- which(!is.na(at))
    o <- ok[order(at[ok], method = "radix")]
    count <- tabulate(at[ok], max(0L, at[ok]))
    list(o = o, count = count, start = cumsum(count) - count + 1L)
  }
  sx <- spread(at_x)
  sy <- spread(at_y)
  cx <- sx$count[i]
  row_at <- sequence(cx, from = sx$start[i])
  pair <- rep.int(seq_along(i), cx)
  cy <- sy$count[j][pair]
  rows <- rep.int(sx$o[row_at], cy)
  cols <- sy$o[sequence(cy, from = sy$start[j][pair])]
  dist[rows + (cols - 1) * nx] <- rep.int(d[pair], cy)
  if (!is.na(fill)) {
    dist[is.na(at_x), ] <- NA
    dist[, is.na(at_y)] <- NA
  }
  dist
}

# ---- arguments -----------------------------------------------------------------

# The checks edit_matrix() and edit_match() share, in order: the strings
# (edit_matrix()'s y may be NULL), the cap, the workers and progress.
check_match_call <- function(x, y, y_name, max_dist, use_bytes, cores, cl, future, progress) {
  check_flag(use_bytes, "use_bytes")
  x <- check_strings(x, "x", use_bytes)
  if (!is.null(y) || y_name != "y") y <- check_strings(y, y_name, use_bytes)
  check_max_dist(max_dist)
  list(x = x, y = y, k = as.integer(max_dist), workers = check_workers(cores, cl, future),
       progress = check_flag(progress, "progress"))
}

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

# ---- small inputs ----------------------------------------------------------------

# Up to how many pairs of short strings (at most 100 bytes) within the
# length band a lookup or a matrix aligns them straight away: below it the
# filters and tiers cost more than the alignments they save (measured on
# strings of 5 to 60 bytes; the tests set it to 0 or Inf to run either way).
small <- new.env(parent = emptyenv())
small$match <- 200
small$matrix <- 500

# The pairs (i in probe, j in ref; with same = TRUE each pair once) whose
# lengths are at most k apart, grouped by probe and in ref's order within
# each, when there are at most `limit` and their strings are short;
# otherwise NULL.
small_pairs <- function(probe, ref, k, same, limit) {
  np <- length(probe)
  nr <- length(ref)
  if (as.double(np) * nr > 8 * limit) return(NULL)
  lp <- nchar(probe, "bytes")
  lr <- nchar(ref, "bytes")
  if (max(lp, lr, 0L) > 100L) return(NULL)
  i <- rep(seq_len(np), each = nr)
  j <- rep.int(seq_len(nr), np)
  keep <- abs(lp[i] - lr[j]) <= k
  if (same) keep <- keep & i < j
  if (sum(keep) > limit) return(NULL)
  list(i = i[keep], j = j[keep])
}

# The nearest entry of each query among its pairs (from small_pairs()),
# walked in table order with the cap lowered below each distance found, so
# that the first entry at the smallest distance wins. No query equals an
# entry, so a distance of 1 ends its walk.
nearest_small <- function(query, entry, pairs, k) {
  match_work$pairs <- match_work$pairs + length(pairs$i)
  d <- pair_distances(query[pairs$i], entry[pairs$j], k, serial, FALSE, group = pairs$i,
                      floor = 1L)
  # Only improvements are kept: a query's last one is its nearest entry.
  hit <- which(!is.na(d))
  hit <- hit[!duplicated(pairs$i[hit], fromLast = TRUE)]
  best <- list(j = rep(NA_integer_, length(query)), d = rep(NA_integer_, length(query)))
  best$j[pairs$i[hit]] <- pairs$j[hit]
  best$d[pairs$i[hit]] <- d[hit]
  best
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
# rule takes the length rule's pairs instead.
candidate_pairs <- function(probe, ref, k, same) {
  match_work$piece_passes <- match_work$piece_passes + 1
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

# What the filters and the routine did, for the tests that bound the work:
# pairs sent to the routine, passes of the piece filter.
match_work <- new.env(parent = emptyenv())
match_work$pairs <- 0
match_work$piece_passes <- 0

# Edit distances of the pairs (a[i], b[j]) by the routine, NA above cap.
verify_pairs <- function(a, b, i, j, cap, workers, progress) {
  match_work$pairs <- match_work$pairs + length(i)
  pair_distances(a[i], b[j], cap, workers, progress)
}

# ---- the count bound -------------------------------------------------------------

# Every string's count of each byte of `bytes` (integers 1..255), one row a
# string, the strings in order of length (`ord`, ties in input order) so
# that a band of lengths is a run of rows. `len` are the sorted lengths.
count_table <- function(s, bytes) {
  n <- length(s)
  len <- nchar(s, "bytes")
  ord <- order(len, method = "radix")
  code <- if (n) as.integer(charToRaw(paste(s, collapse = ""))) else integer()
  col <- match(code, bytes)
  rank <- integer(n)
  rank[ord] <- seq_len(n)
  row <- rank[rep.int(seq_len(n), len)]
  ok <- !is.na(col)
  counts <- tabulate(row[ok] + (col[ok] - 1L) * n, n * length(bytes))
  list(ord = ord, len = len[ord], bytes = bytes, counts = matrix(counts, n, length(bytes)))
}

# The distinct bytes of the strings, as integers.
bytes_of <- function(s) {
  sort(unique(as.integer(charToRaw(paste(s, collapse = "")))))
}

# The count bound of string `s` against rows `rows` of a count table that
# holds every byte of s: max(length) minus the bytes the two have in common.
count_bound <- function(s, tab, rows) {
  have <- tabulate(as.integer(charToRaw(s)), 255L)
  bytes <- which(have > 0L)
  cols <- match(bytes, tab$bytes)
  common <- 0L
  for (c in seq_along(bytes)) {
    n <- tab$counts[rows, cols[c]]
    common <- common + if (have[bytes[c]] == 1L) n > 0L else pmin.int(n, have[bytes[c]])
  }
  pmax.int(tab$len[rows], nchar(s, "bytes")) - common
}

# ---- the matrix's candidates ----------------------------------------------------

# Pairs (i in probe, j in ref; with same = TRUE one vector and each pair once)
# that may be within k: the piece filter where its pieces are selective, the
# count bound, then the distance itself, bit-parallel, for short strings.
# The last two run on blocks of probes of about a million pairs each, so
# that memory stays within tens of MB beside the result.
matrix_candidates <- function(probe, ref, k, same) {
  if (length(probe) == 0L || length(ref) == 0L) return(list(i = integer(), j = integer()))
  bytes <- bytes_of(c(probe, if (!same) ref))
  width <- stats::median(nchar(probe, "bytes")) %/% (k + 1L)
  pairs <- if (length(bytes)^width >= 64) candidate_pairs(probe, ref, k, same)
  tab <- count_table(ref, bytes)
  lp <- nchar(probe, "bytes")
  if (is.null(pairs)) {
    lo <- findInterval(lp - k - 1L, tab$len) + 1L
    hi <- findInterval(lp + k, tab$len)
    # Each pair once: probe i against the rows after its own.
    if (same) lo <- pmax(lo, order(tab$ord) + 1L)
    size <- pmax(0L, hi - lo + 1L)
  } else {
    o <- order(pairs$i, method = "radix")
    pairs <- list(i = pairs$i[o], j = pairs$j[o])
    size <- tabulate(pairs$i, length(probe))
    first <- cumsum(size) - size + 1L
  }
  # The count bound costs about a vectorised operation per byte of a string:
  # where it would prune less than a tenth of the piece filter's pairs (a
  # small alphabet, strings alike in composition), it is skipped.
  use_bound <- is.null(pairs) || prunes(probe, ref, pairs, tab, k) >= 0.1
  block <- cumsum(as.double(size)) %/% 1e6
  out <- lapply(unique(block), function(b) {
    at <- which(block == b)
    rows <- if (is.null(pairs)) {
      lapply(at, function(p) if (size[p]) lo[p]:hi[p] else integer())
    } else {
      row_of <- order(tab$ord)
      lapply(at, function(p) row_of[pairs$j[first[p] - 1L + seq_len(size[p])]])
    }
    kept <- count_filter(probe[at], tab, rows, if (use_bound) k else Inf)
    kept$i <- at[kept$i]
    bit_filter(probe, ref, kept, k)
  })
  list(i = unlist(lapply(out, `[[`, "i"), use.names = FALSE),
       j = unlist(lapply(out, `[[`, "j"), use.names = FALSE))
}

# The share of pairs (a spread sample of at most 2,000) whose count bound is
# above k.
prunes <- function(probe, ref, pairs, tab, k) {
  n <- length(pairs$i)
  if (n == 0L) return(0)
  at <- unique(round(seq(1, n, length.out = min(n, 2000L))))
  probe_tab <- count_table(probe, tab$bytes)
  i <- order(probe_tab$ord)[pairs$i[at]]
  j <- order(tab$ord)[pairs$j[at]]
  common <- rowSums(pmin(probe_tab$counts[i, , drop = FALSE], tab$counts[j, , drop = FALSE]))
  mean(pmax(probe_tab$len[i], tab$len[j]) - common > k)
}

# The pairs of each probe string p with the rows rows[[p]] of the count table
# whose count bound is at most k (all of them for k = Inf), as positions (i
# in probe, j in the table's strings). One probe string at a time: the bound
# needs the columns of its own bytes only.
count_filter <- function(probe, tab, rows, k) {
  lp <- nchar(probe, "bytes")
  out <- lapply(seq_along(probe), function(p) {
    r <- rows[[p]]
    if (length(r) == 0L) return(integer())
    # No distance exceeds the longer length: at a loose cap every pair is in.
    if (max(lp[p], tab$len[r]) <= k || is.infinite(k)) return(tab$ord[r])
    tab$ord[r[count_bound(probe[p], tab, r) <= k]]
  })
  list(i = rep.int(seq_along(probe), lengths(out)), j = unlist(out, use.names = FALSE))
}

# The pairs whose distance is at most k, the distance taken bit-parallel
# (Myers' algorithm) where both strings have 1..30 bytes; other pairs are
# kept. One 30-bit integer holds a column of the edit table as +1/-1 steps,
# so a whole block of pairs advances one byte of the second string in a
# few vectorised operations.
bit_filter <- function(probe, ref, pairs, k) {
  lp <- nchar(probe, "bytes")
  lr <- nchar(ref, "bytes")
  short <- lp[pairs$i] %in% 1:30 & lr[pairs$j] <= 30L & pmax(lp[pairs$i], lr[pairs$j]) > k
  if (!any(short)) return(pairs)
  bytes <- bytes_of(c(probe, ref))
  code_p <- byte_codes(probe, bytes)
  code_r <- byte_codes(ref, bytes)
  np <- length(probe)
  nb <- length(bytes)
  # peq[p, c]: the bits of the positions of probe p holding byte c.
  peq <- integer(np * nb)
  for (t in seq_len(min(30L, ncol(code_p)))) {
    has <- which(lp >= t)
    at <- has + (code_p[has, t] - 1L) * np
    peq[at] <- peq[at] + as.integer(2^(t - 1L))
  }
  code_r <- code_r[, seq_len(min(30L, ncol(code_r))), drop = FALSE]
  keep <- !short
  # Pairs grouped by the second string's length, so that each group runs to
  # its own end; blocks of 2e5 pairs bound the memory.
  which_short <- which(short)
  which_short <- which_short[order(lr[pairs$j[which_short]], method = "radix")]
  n <- lr[pairs$j[which_short]]
  from <- which(c(TRUE, n[-1L] != n[-length(n)]))
  from <- sort(unique(c(from, seq.int(1L, length(n), by = 2e5))))
  to <- c(from[-1L] - 1L, length(n))
  for (b in seq_along(from)) {
    at <- which_short[from[b]:to[b]]
    d <- bit_distance(pairs$i[at], pairs$j[at], n[from[b]], lp, peq, np, code_r)
    keep[at] <- d <= k
  }
  list(i = pairs$i[keep], j = pairs$j[keep])
}

# Byte codes (positions in `bytes`) of each string, one row a string, one
# column a position (NA past its end).
byte_codes <- function(s, bytes) {
  len <- nchar(s, "bytes")
  out <- matrix(NA_integer_, length(s), max(1L, len))
  if (sum(len) == 0) return(out)
  code <- match(as.integer(charToRaw(paste(s, collapse = ""))), bytes)
  out[rep.int(seq_along(s), len) + (sequence(len) - 1L) * length(s)] <- code
  out
}

# The edit distances of pairs (probe i, ref j), probes of 1..30 bytes, refs
# all of one length n of at most 30 bytes. Bit r - 1 of pv (mv) is set where
# row r of the current column is one more (less) than row r - 1; after the
# last column, the distance is its row 0 (n) plus those steps.
bit_distance <- function(i, j, n, lp, peq, np, code_r) {
  mask <- as.integer(2^lp[i] - 1)
  pv <- mask
  mv <- 0L
  nr <- nrow(code_r)
  for (c in seq_len(n)) {
    eq <- peq[i + (code_r[j + (c - 1L) * nr] - 1L) * np]
    xv <- bitwOr(eq, mv)
    xh <- bitwAnd(bitwOr(bitwXor(bitwAnd(eq, pv) + pv, pv), eq), mask)
    ph <- bitwOr(mv, bitwXor(bitwOr(xh, pv), mask))
    mh <- bitwAnd(pv, xh)
    ph <- bitwAnd(bitwOr(bitwShiftL(ph, 1L), 1L), mask)
    mh <- bitwAnd(bitwShiftL(mh, 1L), mask)
    pv <- bitwOr(mh, bitwXor(bitwOr(xv, ph), mask))
    mv <- bitwAnd(ph, xv)
  }
  n + bit_count(pv) - bit_count(mv)
}

# Set bits of each 15-bit number, and of 30-bit integers through it.
bits_15 <- as.integer(rowSums(outer(0:32767, 0:14, function(v, b) bitwAnd(v, 2L^b) > 0L)))
bit_count <- function(x) {
  bits_15[bitwAnd(x, 32767L) + 1L] + bits_15[bitwShiftR(x, 15L) + 1L]
}

# ---- the lookup ------------------------------------------------------------------

# Candidate pairs per block of queries: enough that a round of verification
# is one call with many pairs, few enough that a block stays in tens of MB.
block_pairs <- 1e6

# The nearest entry of each query (none equal to an entry) within k: the
# position in `entry` and the distance, NA where none is within k. The
# search runs in tiers of doubling bound t (2, 4, 8, ..., k): a tier takes
# the entries whose length is within t of the query's (the count bound is
# at least the length difference) and whose count bound is at most t and
# above the tiers before (and, where pieces are long, that pass the piece
# filter at the query's best distance so far, or k), and verifies them. A query is done once its tiers have
# reached its best distance: any entry left has a bound above it, so it can
# neither beat it nor tie with it.
nearest_entries <- function(query, entry, k, workers, progress) {
  nq <- length(query)
  lq <- nchar(query, "bytes")
  tab <- count_table(entry, bytes_of(query))
  best <- list(j = rep(NA_integer_, nq), d = rep(NA_integer_, nq))
  done_to <- rep(-1L, nq)
  todo <- seq_len(nq)
  # A small table is bounded whole at once: its bands cost little, and each
  # tier costs rounds of routine calls with their fixed cost.
  t <- if (length(entry) <= 2000L) k else min(k, 2L)
  repeat {
    limit <- best$d[todo]
    limit[is.na(limit)] <- k
    open <- done_to[todo] < limit
    todo <- todo[open]
    if (length(todo) == 0L) break
    upto <- pmin(t, limit[open])
    lo <- findInterval(lq[todo] - upto - 1L, tab$len) + 1L
    hi <- findInterval(lq[todo] + upto, tab$len)
    band <- pmax(0L, hi - lo + 1L)
    block <- cumsum(as.double(band)) %/% block_pairs
    for (b in unique(block[band > 0L])) {
      at <- which(block == b & band > 0L)
      cand <- lapply(at, function(a) {
        rows <- lo[a]:hi[a]
        bound <- count_bound(query[todo[a]], tab, rows)
        keep <- bound > done_to[todo[a]] & bound <= upto[a]
        list(j = tab$ord[rows[keep]], bound = bound[keep])
      })
      size <- vapply(cand, function(c) length(c$j), 0L)
      j <- unlist(lapply(cand, `[[`, "j"), use.names = FALSE)
      bound <- unlist(lapply(cand, `[[`, "bound"), use.names = FALSE)
      q <- rep.int(todo[at], size)
      # Long strings: the piece filter for the entries left, at the largest
      # best distance so far of the block's strings (or k): an entry it drops
      # is further than that, so it can neither win nor tie in a later tier.
      cap <- max(limit[open][at])
      if (length(j) > 50 * length(at) && stats::median(lq[todo[at]]) %/% (cap + 1L) >= 3L) {
        used <- unique(j)
        pairs <- candidate_pairs(query[todo[at]], entry[used], cap, same = FALSE)
        keep <- (q * (length(entry) + 1) + j) %in%
          (todo[at][pairs$i] * (length(entry) + 1) + used[pairs$j])
        j <- j[keep]
        bound <- bound[keep]
        q <- q[keep]
      }
      o <- order(q, bound, j, method = "radix")
      best <- verify_nearest(query, entry, q[o], j[o], bound[o], best, k, workers, progress)
    }
    done_to[todo] <- upto
    if (t >= k) break
    t <- min(k, 2L * t)
  }
  best
}

# Verifies candidate pairs (q, j), sorted by query, bound and entry, in rounds
# of doubling size, each with the cap at the query's best distance so far
# (k before one is found). A candidate is aligned only while its bound lets
# it beat the best, or tie with it from an earlier table position. Returns
# `best` (entries j and distances d of every query) updated.
verify_nearest <- function(query, entry, q, j, bound, best, k, workers, progress) {
  n <- length(q)
  if (n == 0L) return(best)
  first <- which(c(TRUE, q[-1L] != q[-n]))
  last <- c(first[-1L] - 1L, n)
  owner <- q[first]
  at <- first
  active <- seq_along(first)
  size <- 4L
  while (length(active)) {
    who <- owner[active]
    cap <- best$d[who]
    cap[is.na(cap)] <- k
    take <- pmin(size, last[active] - at[active] + 1L)
    idx <- sequence(take, from = at[active])
    at[active] <- at[active] + take
    who <- rep.int(who, take)
    cap <- rep.int(cap, take)
    useful <- bound[idx] < cap | bound[idx] == cap & (is.na(best$j[who]) | j[idx] < best$j[who])
    idx <- idx[useful]
    who <- who[useful]
    cap <- cap[useful]
    # One call at the round's largest cap, distances above a pair's own cap
    # dropped; pairs of long strings, whose time grows with the cap, are
    # aligned a cap at a time.
    d <- rep(NA_integer_, length(idx))
    long <- nchar(query, "bytes")[q[idx]] > 100L
    groups <- if (any(long)) ifelse(long, cap, -1L) else rep.int(-1L, length(idx))
    for (g in unique(groups)) {
      in_g <- groups == g
      d[in_g] <- verify_pairs(query, entry, q[idx[in_g]], j[idx[in_g]], max(cap[in_g]),
                              workers, progress && length(idx) > 1e5)
    }
    d[!is.na(d) & d > cap] <- NA_integer_
    hit <- which(!is.na(d))
    hit <- hit[order(who[hit], d[hit], j[idx[hit]])]
    hit <- hit[!duplicated(who[hit])]
    w <- who[hit]
    better <- is.na(best$d[w]) | d[hit] < best$d[w] | d[hit] == best$d[w] & j[idx[hit]] < best$j[w]
    best$d[w[better]] <- d[hit][better]
    best$j[w[better]] <- j[idx[hit]][better]
    # Done: no candidates left, or the next one cannot beat the best.
    nxt <- pmin(at[active], n)
    bd <- best$d[owner[active]]
    can <- at[active] <= last[active] &
      (is.na(bd) | bound[nxt] < bd | bound[nxt] == bd & j[nxt] < best$j[owner[active]])
    active <- active[can]
    size <- size * 2L
  }
  best
}
