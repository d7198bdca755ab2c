# Running many pairs: the loops over the two routines, the result columns
# they share, and pairs as units of work for the scheduler (R/spread.R);
# the entry points for work on shared inputs (spread_work(),
# local_table()).

# ---- the random-number state -------------------------------------------------

# The routine's RNG scope copies `.Random.seed` in and out on every call:
# 626 integers for "Mersenne-Twister", 7 for "L'Ecuyer-CMRG". R takes the
# generator from the seed's first integer (kind + 100 * normal kind + 10000
# * sample kind), so writing a seed of the small kind, other kinds kept, is
# the whole switch; RNGkind() would cost tens of microseconds. An absent
# seed is first made by a call of the routine, so that the kinds in use are
# known. Returns the state as found.
rng_enter <- function(switch = TRUE) {
  absent <- !exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  if (absent && !switch) return(list(seed = NULL, absent = TRUE, switched = FALSE))
  if (absent) rng_read()
  seed <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  code <- if (is.integer(seed) && length(seed)) seed[1L] else NA_integer_
  twister <- switch && !is.na(code) && code >= 0L && code %% 100L == 3L
  if (twister) assign(".Random.seed", c(code + 4L, 1:6), envir = globalenv())
  list(seed = seed, absent = absent, switched = twister)
}

# The seed as found, read back by one call so that R's generator is its
# kind again (it is what R seeds from once the seed is removed), and
# removed when it was absent.
rng_leave <- function(state) {
  if (!is.null(state$seed)) assign(".Random.seed", state$seed, envir = globalenv())
  if (state$switched) rng_read()
  if (state$absent && exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    rm(list = ".Random.seed", envir = globalenv())
  }
}

# One call of the routine on an empty pair: R reads the seed in (making one
# when there is none) and writes it back.
rng_read <- function() invisible(.Call(`_velmora_align_one`, "", "", 0L, FALSE))

# ---- the loops over the routines ---------------------------------------------

# The result columns of each routine, in the routine's order, as one row
# with nothing aligned (NA of each column's type). The loops name their
# columns from here and the windows start their rows from here.
# combine_windows() and read_alignments() still set columns by name: a new
# column goes there too (ARCHITECTURE.md, "Where things go").
result_columns <- list(
  edit = list(score = NA_integer_, resolved = NA, cigar = NA_character_, rescore_ok = NA,
              wellformed_ok = NA),
  local = list(score = NA_integer_, resolved = NA, too_large = NA, a_start = NA_integer_,
               b_start = NA_integer_, a_end = NA_integer_, b_end = NA_integer_,
               cigar = NA_character_, rescore_ok = NA, wellformed_ok = NA))

# The pairs (a[k], b[k]) through the routine of `kind`: "edit" and "local"
# give result_columns' columns; "distance" edit distances (NA above
# args$cap); "nearest" the walk of nearest_loop() over `group`. A
# small-state generator is selected while the loop runs and the
# random-number state restored however it ends.
loop_pairs <- function(kind, a, b, args, group = NULL) {
  if (length(a)) {
    # (The switch costs about as much as a few pairs save.)
    state <- rng_enter(switch = length(a) >= 8L)
    on.exit(rng_leave(state))
  }
  switch(kind,
         edit = edit_loop(a, b, args$max_dist, args$cigar),
         local = local_loop(a, b, args$params, args$cigar),
         distance = distance_loop(a, b, args$cap),
         nearest = nearest_loop(a, b, group, args$cap, args$floor))
}

# The edit routine over the pairs. The fields are copied one by one on
# purpose: a loop over the fields of each result costs several times the R
# layer's whole share of a pair. max_dist has been checked, so the routine
# never answers with its error list.
edit_loop <- function(a, b, max_dist, cigar) {
  n <- length(a)
  score <- integer(n)
  resolved <- logical(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_one`, a[i], b[i], max_dist, cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    ops[i] <- r[[3L]]
    rescore_ok[i] <- r[[4L]]
    wellformed_ok[i] <- r[[5L]]
  }
  stats::setNames(list(score, resolved, ops, rescore_ok, wellformed_ok),
                  names(result_columns$edit))
}

# The local routine over the pairs; its coordinates (from 0, -1 for none)
# become the result's (from 1, NA for none).
local_loop <- function(a, b, params, cigar) {
  n <- length(a)
  match <- params$match
  mismatch <- params$mismatch
  gap_open <- params$gap_open
  gap_extend <- params$gap_extend
  score <- integer(n)
  resolved <- logical(n)
  too_large <- logical(n)
  start_a <- integer(n)
  start_b <- integer(n)
  end_a <- integer(n)
  end_b <- integer(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_sw_one`, a[i], b[i], match, mismatch, gap_open, gap_extend,
               cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    too_large[i] <- r[[3L]]
    start_a[i] <- r[[4L]]
    start_b[i] <- r[[5L]]
    end_a[i] <- r[[6L]]
    end_b[i] <- r[[7L]]
    ops[i] <- r[[8L]]
    rescore_ok[i] <- r[[9L]]
    wellformed_ok[i] <- r[[10L]]
  }
  from_one <- function(x) {
    x[x < 0L] <- NA_integer_
    x + 1L
  }
  stats::setNames(list(score, resolved, too_large, from_one(start_a), from_one(start_b),
                       from_one(end_a), from_one(end_b), ops, rescore_ok, wellformed_ok),
                  names(result_columns$local))
}

# Edit distances, NA above cap.
distance_loop <- function(a, b, cap) {
  n <- length(a)
  d <- integer(n)
  for (i in seq_len(n)) d[i] <- .Call(`_velmora_align_one`, a[i], b[i], cap, FALSE)[[1L]]
  list(dist = d)
}

# The pairs of each query (`group`, pairs of a query together, entries in
# table order) walked with the cap lowered to one below the best distance
# found, stopping once the best reaches `floor`. Only improvements are
# returned; every other pair gets NA.
nearest_loop <- function(a, b, group, cap, floor) {
  la <- nchar(a, "bytes")
  lb <- nchar(b, "bytes")
  n <- length(a)
  d <- rep(NA_integer_, n)
  current <- -1L
  limit <- cap
  for (i in seq_len(n)) {
    if (group[i] != current) {
      current <- group[i]
      limit <- cap
    }
    if (limit < floor || abs(la[i] - lb[i]) > limit) next
    r <- .Call(`_velmora_align_one`, a[i], b[i], limit, FALSE)[[1L]]
    if (!is.na(r)) {
      d[i] <- r
      limit <- r - 1L
    }
  }
  list(dist = d)
}

# ---- pairs -------------------------------------------------------------------

# The pairs (a[ia[k]], b[ib[k]]) through loop_pairs(), `a` and `b` tables
# of strings without NA: the columns, one element per pair, in order. A
# table whose pairs would carry its bytes more often than there are
# workers goes to each worker once (a reference, a recycled string); the
# other side's strings travel with their chunk.
pair_columns <- function(kind, a, b, ia, ib, args, workers, meter, group = NULL,
                         la = NULL, lb = NULL) {
  if (length(ia) == 0L || (workers$engine == "serial" && !isTRUE(meter$on))) {
    return(loop_pairs(kind, a[ia], b[ib], args, group))
  }
  # (The tables' byte counts, when the caller has them: a pass over 10^5
  # strings of a large table costs milliseconds.)
  la <- la %||% nchar(a, "bytes")
  lb <- lb %||% nchar(b, "bytes")
  weight <- if (kind == "local") (la[ia] + 1) * (lb[ib] + 1) + 8600 else la[ia] + lb[ib] + 600
  # Work that an earlier call's rate, or else the first pair, puts below a
  # few milliseconds here stays here without further ado.
  if (predicted_short(kind, sum(weight))) return(loop_pairs(kind, a[ia], b[ib], args, group))
  start <- clock()
  first <- loop_pairs(kind, a[ia[1L]], b[ib[1L]], args, group[1L])
  took <- clock() - start
  if (is.null(here_rates[[kind]])) here_rates[[kind]] <- took / weight[1L]
  if (took * length(ia) < 0.002 && !identical(worker_seconds(), 0)) {
    if (length(ia) == 1L) return(first)
    rest <- -1L
    return(bind_columns(list(first, loop_pairs(kind, a[ia[rest]], b[ib[rest]], args,
                                               group[rest]))))
  }
  k <- if (is.na(workers$count)) 8 else workers$count
  share_a <- sum(la[ia]) > k * sum(la, na.rm = TRUE)
  share_b <- sum(lb[ib]) > k * sum(lb, na.rm = TRUE)
  codec <- answer_codec(workers)
  task <- list(
    n = length(ia), key = kind, weight = weight,
    bytes = function() (if (share_a) 4 else la[ia] + 8) + (if (share_b) 4 else lb[ib] + 8),
    here = function(s) loop_pairs(kind, a[ia[s]], b[ib[s]], args, group[s]),
    pack = function(s) {
      list(a = if (share_a) ia[s] else a[ia[s]], b = if (share_b) ib[s] else b[ib[s]],
           group = group[s])
    },
    encode = codec$encode, decode = codec$decode,
    keep = function(s, part) {
      if (length(s) == length(ia)) return(cols <<- part)
      if (is.null(cols)) cols <<- lapply(part, function(x) vector(typeof(x), length(ia)))
      for (j in seq_along(cols)) cols[[j]][s] <<- part[[j]]
    },
    state = list(remote = pairs_remote, kind = kind, args = args, encode = codec$encode,
                 a = if (share_a) a, b = if (share_b) b))
  # (Superassignment fills the columns in place.)
  cols <- NULL
  spread_units(task, workers, meter)
  cols
}

# A chunk of pairs in a worker: the strings from the shared tables or as
# sent (serialised strings cost this process a tenth of what writing them
# into one block of bytes does); the answer encoded for its way back.
pairs_remote <- function(job, state) {
  side <- function(x, table) if (is.character(x)) x else table[x]
  state$encode(loop_pairs(state$kind, side(job$a, state$a), side(job$b, state$b),
                          state$args, job$group))
}

# How a worker's answer travels (encode() there, decode() here): as it is
# to the package's workers, whose messages are serialised natively; else as
# one block of bytes (a cluster's worker may serialise in XDR, which swaps
# every integer).
answer_codec <- function(workers) {
  if (workers$engine == "pool") return(list(encode = identity, decode = identity))
  list(encode = encode_columns, decode = unserialize)
}

encode_columns <- function(cols) serialize(cols, NULL, xdr = FALSE)

# Lists of the same columns joined into one.
bind_columns <- function(parts) {
  if (length(parts) == 1L) return(parts[[1L]])
  lapply(stats::setNames(names(parts[[1L]]), names(parts[[1L]])), function(name) {
    unlist(lapply(parts, `[[`, name), use.names = FALSE)
  })
}

# The result of align_edit() and align_local() from their checked pairs
# (recycled): NA rows where either string is NA.
align_batch <- function(kind, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  meter <- meter_open(progress, environment())
  ia <- rep_len(seq_along(pairs$a), n)
  ib <- rep_len(seq_along(pairs$b), n)
  # (NULL when neither side holds NA: every pair, found without pair-long vectors.)
  todo <- if (anyNA(pairs$a) || anyNA(pairs$b)) which(!is.na(pairs$a)[ia] & !is.na(pairs$b)[ib])
  if (!is.null(todo)) {
    ia <- ia[todo]
    ib <- ib[todo]
  }
  got <- if (kind == "local") {
    local_columns(pairs$a, pairs$b, ia, ib, params, cigar, workers, meter)
  } else {
    pair_columns("edit", pairs$a, pairs$b, ia, ib,
                 list(max_dist = params$max_dist, cigar = cigar), workers, meter)
  }
  cols <- if (is.null(todo) || length(todo) == n) got else lapply(got, function(x) {
    out <- rep(x[NA_integer_], n)
    out[todo] <- x
    out
  })
  new_alignments(kind, cols, params, pairs$a, pairs$b)
}

# Local alignments of (a[ia[k]], b[ib[k]]): pairs whose grid exceeds
# window_cells() and that windows can answer go to solve_in_windows(), the
# others through the routine.
local_columns <- function(a, b, ia, ib, params, cigar, workers, meter) {
  la <- nchar(a, "bytes")
  lb <- nchar(b, "bytes")
  cells <- window_cells()
  # (A bound from the longest strings first: most calls have no such pair.)
  big <- if (length(ia) && (max(la, na.rm = TRUE) + 1) * (max(lb, na.rm = TRUE) + 1) > cells) {
    which((la[ia] + 1) * (lb[ib] + 1) > cells & la[ia] > 0 & lb[ib] > 0)
  } else {
    integer()
  }
  plans <- lapply(big, function(k) {
    window_plan(as.numeric(la[ia[k]]), as.numeric(lb[ib[k]]), params, cells)
  })
  planned <- !vapply(plans, is.null, TRUE)
  rows <- big[planned]
  args <- list(params = params, cigar = cigar)
  if (length(rows) == 0L) {
    return(pair_columns("local", a, b, ia, ib, args, workers, meter, la = la, lb = lb))
  }
  whole <- setdiff(seq_along(ia), rows)
  got <- pair_columns("local", a, b, ia[whole], ib[whole], args, workers, meter, la = la,
                      lb = lb)
  cols <- lapply(result_columns$local, rep_len, length(ia))
  for (name in names(cols)) cols[[name]][whole] <- got[[name]]
  solve_in_windows(cols, a, b, ia, ib, rows, plans[planned], params, cigar, workers, meter)
}

# Edit distances of the pairs (a[k], b[k]), NA above cap: the way
# edit_matrix() and edit_match() reach the routine. With `group` (the query
# of each pair) and `floor`, the nearest-entry walk (nearest_loop()).
pair_distances <- function(a, b, cap, workers, progress, group = NULL, floor = 0L) {
  kind <- if (is.null(group)) "distance" else "nearest"
  meter <- meter_open(progress, environment())
  seq_a <- seq_along(a)
  pair_columns(kind, a, b, seq_a, seq_a, list(cap = cap, floor = floor), workers, meter,
               group)$dist
}

# ---- work shared by many jobs ------------------------------------------------

# fun(job, shared) for each element of `jobs`, results in job order (with
# the jobs' names). `shared`: a list of what every job needs (references,
# tables, indexes), which goes to each worker once a call, with `fun` (keep
# its environment small: it travels too); `jobs`: small lists (indices,
# coordinates); `weight`: each job's relative cost (NULL: equal). Workers
# are used only where this call's measurements show they pay.
spread_work <- function(fun, jobs, shared, workers, progress, weight = NULL) {
  meter <- meter_open(progress, environment())
  if (length(jobs) == 0L || (workers$engine == "serial" && !isTRUE(meter$on))) {
    return(lapply(jobs, fun, shared))
  }
  task <- list(
    n = length(jobs), weight = if (is.null(weight)) rep(1, length(jobs)) else weight,
    here = function(s) lapply(jobs[s], fun, shared),
    pack = function(s) list(jobs = jobs[s]),
    encode = identity, decode = identity,
    state = list(remote = work_remote, fun = fun, shared = shared))
  do.call(c, spread_units(task, workers, meter))
}

work_remote <- function(job, state) lapply(job$jobs, state$fun, state$shared)

# Local alignments of the pairs (a[ia[k]], b[ib[k]]), pairs past the
# routine's cell limit solved in windows: align_local()'s columns (1-based,
# without `a` and `b`), one element per pair. `a` and `b` are tables of
# strings without NA; a string that many pairs share travels once.
local_table <- function(a, b, ia, ib, params, cigar, workers, progress) {
  meter <- meter_open(progress, environment())
  local_columns(a, b, as.integer(ia), as.integer(ib), params, cigar, workers, meter)
}
