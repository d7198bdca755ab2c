# Many-against-many edit distances: the distance matrix and the
# nearest-entry lookup, both over the one candidate pipeline of
# candidates.R (see ?edit_pairs, "Which pairs are aligned"). Every distance
# they report comes from the edit routine.

#' Edit distances of every string against every other
#'
#' The edit distance (as [align_edit()] computes it) of each string of `x`
#' against each string of `y`, or of `x` against itself when `y` is `NULL`.
#' Distances above `max_dist` are not computed: they are `NA`, or `fill`.
#' A small `max_dist` is what makes the matrix fast, since most pairs are
#' then never aligned (see "Which pairs are aligned" in [edit_pairs()]).
#'
#' @section Size:
#' The matrix has `length(x) * length(y)` cells of 4 bytes (8 with a
#' `fill` that is not a whole number): 20,000 strings make 1.6 GB. A matrix
#' larger than the memory available (on Linux, `MemAvailable` of
#' `/proc/meminfo`; elsewhere, or to set another limit, the option
#' `velmora.matrix_bytes`) is refused before any work. [edit_pairs()]
#' gives the pairs within `max_dist` as a table, whose size grows with the
#' answer only.
#'
#' @section Clustering:
#' With `y = NULL` the matrix is symmetric with zeros on the diagonal, so
#' [stats::as.dist()] turns it into a `dist` object. [stats::hclust()] needs
#' finite distances: give `fill` a value above `max_dist`, for example
#' `hclust(as.dist(edit_matrix(x, max_dist = 3, fill = 4)))`, where all pairs
#' further apart than 3 count as 4. `NA` strings stay `NA` whatever `fill`
#' is; drop them first.
#'
#' @inheritSection edit_pairs Work over several processes
#' @param x,y Character vectors (or factors and Biostrings sequences, read as
#'   in [align_edit()]); `y = NULL` (default) compares `x` with itself. `NA`
#'   gives a row (or column) of `NA`. Strings are compared byte by byte, in
#'   UTF-8 unless `use_bytes = TRUE`: see [align_edit()] and
#'   [velmora-encoding].
#' @param max_dist Largest distance computed: one whole number in 0..511
#'   (default 511, the routine's limit).
#' @param fill The value given to pairs further apart than `max_dist`: `NA`
#'   (default) or a number above `max_dist` (`Inf` is allowed).
#' @inheritParams edit_pairs
#' @return An integer matrix with `length(x)` rows and `length(y)` columns
#'   (a double matrix when `fill` is not a whole number, such as `Inf`). Rows
#'   are named by `names(x)` and columns by `names(y)` (`names(x)` when `y`
#'   is `NULL`) when there are names, as in stringdist's
#'   `stringdistmatrix()`; the strings themselves are not used as names.
#' @seealso [edit_pairs()] for the pairs within `max_dist` as a table;
#'   [edit_match()] for the nearest entry of a table; [align_edit()] for the
#'   alignments themselves.
#' @examples
#' edit_matrix(c("kitten", "sitting", "mitten", NA), max_dist = 3)
#' edit_matrix(c("ACGT", "AGT"), c("ACGA", "TTTT", "ACGT"), max_dist = 2)
#'
#' reads <- c(a = "ACGTACGTAA", b = "ACGTTCGTAA", c = "TTTTGGGGCC", d = "ACGTACGTA")
#' d <- edit_matrix(reads, max_dist = 2, fill = 3)
#' cutree(hclust(as.dist(d)), h = 2)
#' @export
edit_matrix <- function(x, y = NULL, max_dist = 511, fill = NA, ..., use_bytes = FALSE,
                        ignore_case = FALSE,
                        cores = getOption("velmora.cores", 1L), cl = NULL,
                        future = getOption("velmora.future", FALSE),
                        progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  same <- is.null(y)
  call <- check_match_call(x, y, "y", max_dist, use_bytes, ignore_case, cores, cl, future,
                           progress)
  fill <- check_fill(fill, call$k)
  names_y <- names(if (same) call$x else call$y)
  check_matrix_size(length(call$x), length(if (same) call$x else call$y), fill)
  xs <- distinct_strings(call$x)
  ys <- if (same) xs else distinct_strings(call$y)
  found <- distinct_pairs(xs, ys, same, call)
  i <- found$i
  j <- found$j
  d <- found$d
  if (same) {
    # Both halves, and the diagonal.
    u <- seq_along(xs$unique)
    i <- c(found$i, found$j, u)
    j <- c(found$j, found$i, u)
    d <- c(d, d, integer(length(u)))
  }
  dist <- place_distances(i, j, d, xs$at, ys$at, fill)
  if (!is.null(names(call$x)) || !is.null(names_y)) dimnames(dist) <- list(names(call$x), names_y)
  dist
}

#' Position of the nearest entry of a table
#'
#' For each string of `x`, the position in `table` of its nearest entry by
#' edit distance (as [align_edit()] computes it), when that distance is at
#' most `max_dist`. Like [match()], but tolerant of edits: with
#' `max_dist = 0` it is `match()`, `NA` matching `NA` included (unless
#' `match_na = FALSE`). Strings are compared byte by byte in UTF-8, those
#' with a declared encoding translated first as `match()` does (a Latin-1
#' "café" finds a UTF-8 "café" at distance 0); with `use_bytes = TRUE`, as
#' the bytes they hold. See [velmora-encoding].
#'
#' @section Ties and distances:
#' Among entries at the same smallest distance the first in `table` wins, as
#' in [match()]. With `dist = TRUE` the result is a data frame with columns
#' `match` (the position, or `nomatch`), `dist` (the distance, `NA` when no
#' entry is within `max_dist`) and `ties` (how many positions of `table` are
#' at that distance, the match included: above 1 the match is one of
#' several; 0 when none is within `max_dist`), one row per string of `x`.
#'
#' @section Deduplication:
#' With `self = TRUE`, `table` must be `x` itself and each position finds
#' its nearest *other* position: a string that appears twice finds its
#' copy at distance 0, one that appears once the nearest other string. For
#' every pair within a distance, see [edit_pairs()].
#'
#' @section How the lookup proceeds:
#' Strings found unchanged in `table` are at distance 0. The others are
#' looked up in tiers of a doubling cap `t` = 1, 2, 4, ..., then `max_dist`
#' once doubling would pass half of it (one
#' tier at `max_dist` when there are at most 10,000 pairs of strings and
#' entries in all): at
#' each tier the pipeline of [edit_pairs()] finds every entry within `t`
#' of the strings still open (see "Which pairs are aligned" there), and a
#' string that has one is done, its nearest entries and their ties all
#' known, since every entry left out is further than `t`. Within a tier, a
#' string's candidates are measured (bit-parallel) in order of their count
#' bound, with its smallest distance so far (`t` at first) as a falling cap:
#' a candidate whose bound is above that cap can neither win nor tie, so it
#' is never measured. Only the candidates at the smallest distance, or
#' known by a lower bound (the count bound) that does not exceed it, go to
#' the routine. So a string with a close entry is answered in the first
#' tiers whatever `max_dist` is.
#'
#' @inheritSection edit_pairs Work over several processes
#' @param x Character vector of strings to look up (or a factor or
#'   Biostrings sequences, read as in [align_edit()]). Distances count bytes
#'   (see [velmora-encoding]).
#' @param table Character vector of entries, read likewise.
#' @param max_dist Largest distance accepted: one whole number in 0..511
#'   (default 511: the nearest entry whatever its distance, for strings
#'   shorter than that).
#' @param nomatch The value returned when no entry is within `max_dist`
#'   (default `NA_integer_`), as in [match()]: `NA` or one whole number
#'   within R's integers.
#' @param dist `FALSE` (default) or `TRUE`: return the distances and the
#'   number of ties too, as a data frame.
#' @param self `FALSE` (default) or `TRUE`: `table` is `x` itself, and a
#'   position never matches itself (see "Deduplication").
#' @param match_na `TRUE` (default) or `FALSE`. With `TRUE`, `NA` in `x`
#'   matches the first `NA` of `table` at distance 0, as in [match()] and
#'   stringdist's `amatch()`. With `FALSE`, `NA` never matches, as a
#'   missing value in record linkage should not link two records.
#' @inheritParams edit_pairs
#' @return An integer vector of positions in `table`, the length of `x`; or,
#'   with `dist = TRUE`, a data frame with columns `match`, `dist` and
#'   `ties`.
#' @seealso [edit_pairs()], [edit_matrix()]
#' @examples
#' cities <- c("Paris", "London", "Lyon", "Berlin", "Bern")
#' edit_match(c("Pariss", "Lndon", "Bern", "Lion", "Tokyo"), cities, max_dist = 2)
#' edit_match(c("Bernn", "Lyin", "Tokyo"), cities, max_dist = 2, dist = TRUE)
#' edit_match("Lyons", cities, max_dist = 0, nomatch = 0L)
#' edit_match("PARIS", cities, max_dist = 0, ignore_case = TRUE)
#'
#' # The nearest other record.
#' names <- c("Anna Smith", "Ana Smith", "John Brown", "Jon Browne", "Anna Smith")
#' edit_match(names, names, max_dist = 3, self = TRUE, dist = TRUE)
#' @export
edit_match <- function(x, table, max_dist = 511, nomatch = NA_integer_, dist = FALSE, ...,
                       self = FALSE, match_na = TRUE, use_bytes = FALSE, ignore_case = FALSE,
                       cores = getOption("velmora.cores", 1L), cl = NULL,
                       future = getOption("velmora.future", FALSE),
                       progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  call <- check_match_call(x, table, "table", max_dist, use_bytes, ignore_case, cores, cl,
                           future, progress)
  nomatch <- check_nomatch(nomatch)
  dist <- check_flag(dist, "dist")
  self <- check_flag(self, "self")
  match_na <- check_flag(match_na, "match_na")
  if (self && !identical(unname(call$x), unname(call$y))) {
    stop("with 'self = TRUE', 'table' must be 'x' itself: edit_match(x, x, self = TRUE)",
         call. = FALSE)
  }
  xs <- distinct_strings(call$x)
  ts <- if (self) xs else distinct_strings(call$y)
  best <- nearest_entries(xs, ts, call, self)
  out <- position_answers(best, xs, ts, self, match_na, call$x, call$y)
  out$match[is.na(out$match)] <- nomatch
  if (!dist) return(out$match)
  data.frame(match = out$match, dist = out$dist, ties = out$ties)
}

# Up to this many (string, entry) pairs a lookup runs one tier at max_dist:
# the bit-parallel distance of 10^4 short pairs costs about what a tier's
# fixed work does.
single_tier_pairs <- 1e4

# The nearest entries of the distinct strings of x among those of the
# table: list(d, match = first table position, ties = positions at d), NA
# (ties 0) where none is within k. With self, a string never meets itself.
nearest_entries <- function(xs, ts, call, self) {
  query <- xs$unique
  entry <- ts$unique
  n <- length(query)
  count <- tabulate(ts$at, length(entry))
  best <- list(d = rep(NA_integer_, n), match = rep(NA_integer_, n), ties = integer(n))
  if (!self) {
    at <- match(query, entry)
    hit <- !is.na(at)
    best$d[hit] <- 0L
    best$match[hit] <- ts$first[at[hit]]
    best$ties[hit] <- count[at[hit]]
  }
  todo <- which(is.na(best$d) & (!self | count[seq_len(n)] == 1L))
  # The tiers share what does not depend on the cap.
  sides <- if (length(todo) && length(entry)) pipeline_sides(query, entry, self)
  # Few pairs in all: one tier at k, since each tier costs about a
  # millisecond and a half of fixed work (measured on 1 query x 50 entries).
  t <- if (as.double(length(todo)) * length(entry) <= single_tier_pairs) call$k else 1L
  while (call$k > 0L && length(todo) && length(entry)) {
    t <- min(t, call$k)
    got <- pipeline(query, entry, t, "nearest", call$workers, call$progress,
                    skip_self = self, ask = todo, ref_count = count, ref_first = ts$first,
                    sides = sides)
    best$d[got$q] <- got$d
    best$match[got$q] <- got$match
    best$ties[got$q] <- got$ties
    todo <- setdiff(todo, got$q)
    if (t >= call$k) break
    # Doubling, but straight to k when the doubled cap is past half of it:
    # a tier's cost grows more slowly than its cap.
    t <- if (4L * t > call$k) call$k else 2L * t
  }
  best
}

# The answers of each position of x from those of its distinct string; with
# self, a string that repeats matches its first other copy (ties: the other
# copies); NA matches the first (other) NA of the table when match_na.
position_answers <- function(best, xs, ts, self, match_na, x, table) {
  u <- xs$at
  out <- list(match = best$match[u], dist = best$d[u], ties = best$ties[u])
  out$ties[is.na(u)] <- 0L
  if (self) {
    copies <- tabulate(u, length(xs$unique))
    dup <- which(!is.na(u) & copies[u] > 1L)
    first <- xs$first[u[dup]]
    later <- dup[dup != first]
    second <- later[!duplicated(u[later])]
    other <- ifelse(dup == first, second[match(u[dup], u[second])], first)
    out$match[dup] <- other
    out$dist[dup] <- 0L
    out$ties[dup] <- copies[u[dup]] - 1L
  }
  na_x <- which(is.na(x))
  na_t <- which(is.na(table))
  if (match_na && length(na_x) && length(na_t) > self) {
    out$match[na_x] <- if (self) ifelse(na_x == na_t[1L], na_t[2L], na_t[1L]) else na_t[1L]
    out$dist[na_x] <- 0L
    out$ties[na_x] <- length(na_t) - self
  }
  out
}

# Pairs of distinct strings within call$k: with `same`, those of xs among
# themselves (i > j in the pipeline's order, each once); else (i in xs, j
# in ys), the larger side indexed.
distinct_pairs <- function(xs, ys, same, call) {
  if (same) {
    return(pipeline(xs$unique, xs$unique, call$k, "pairs", call$workers, call$progress,
                    self_join = TRUE))
  }
  swap <- length(xs$unique) > length(ys$unique)
  probe <- if (swap) ys$unique else xs$unique
  ref <- if (swap) xs$unique else ys$unique
  got <- pipeline(probe, ref, call$k, "pairs", call$workers, call$progress)
  if (swap) got[c("i", "j")] <- got[c("j", "i")]
  got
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
  at <- expand_positions(i, j, d, position_groups(at_x), position_groups(at_y))
  dist[at$x + (at$y - 1) * nx] <- at$d
  if (!is.na(fill)) {
    dist[is.na(at_x), ] <- NA
    dist[, is.na(at_y)] <- NA
  }
  dist
}

# ---- arguments -----------------------------------------------------------------

# The checks edit_pairs(), edit_matrix() and edit_match() share, in order:
# the strings (y may be NULL where y_name is "y"), the cap, the workers and
# progress. With ignore_case, ASCII letters are folded to upper case.
check_match_call <- function(x, y, y_name, max_dist, use_bytes, ignore_case, cores, cl, future,
                             progress) {
  check_flag(use_bytes, "use_bytes")
  check_flag(ignore_case, "ignore_case")
  x <- check_strings(x, "x", use_bytes)
  if (!is.null(y) || y_name != "y") y <- check_strings(y, y_name, use_bytes)
  check_max_dist(max_dist)
  if (ignore_case) {
    x <- fold_case(x)
    if (!is.null(y)) y <- fold_case(y)
  }
  list(x = x, y = y, k = as.integer(max_dist), workers = check_workers(cores, cl, future),
       progress = check_flag(progress, "progress"))
}

# A matrix of nx * ny cells is refused, before any work, when it would not
# fit: above getOption("velmora.matrix_bytes"), else above the memory
# available.
check_matrix_size <- function(nx, ny, fill) {
  bytes <- as.double(nx) * ny * if (is.double(fill)) 8 else 4
  limit <- getOption("velmora.matrix_bytes", memory_available())
  if (bytes <= limit) return(invisible())
  stop(sprintf(paste("the matrix would take %s (%s x %s cells), more than the %s %s:",
                     "edit_pairs() gives the pairs within 'max_dist' as a table, whose size",
                     "grows with the answer only"),
               format_bytes(bytes), format(nx, big.mark = ","), format(ny, big.mark = ","),
               format_bytes(limit), if (is.null(getOption("velmora.matrix_bytes")))
                 "of memory available" else "of getOption(\"velmora.matrix_bytes\")"),
       call. = FALSE)
}

# Bytes of memory available (Linux: MemAvailable of /proc/meminfo), or Inf
# where that cannot be read.
memory_available <- function() {
  info <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
  line <- grep("^MemAvailable:", info, value = TRUE)
  if (length(line) != 1L) return(Inf)
  as.double(gsub("[^0-9]", "", line)) * 1024
}

format_bytes <- function(x) {
  unit <- c("bytes", "kB", "MB", "GB", "TB")
  e <- max(0, min(4, floor(log(max(x, 1), 1000))))
  sprintf("%.1f %s", x / 1000^e, unit[e + 1])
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

