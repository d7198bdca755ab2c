# Local alignment of pairs whose grid is larger than one call of the local
# routine takes: the longer sequence is cut into overlapping windows, each
# window goes through the routine with the whole shorter sequence, and the
# windows' records are combined into the record that the routine would give
# for the whole grid, were there no cell limit. Why that record is the whole
# grid's (the span of an alignment, the two passes, the owner window of the
# best cell and the traceback) is proven in the section "Long sequences" of
# ?align_local (R/align.R); the steps cited below are that proof's.

# Grids above this many cells are aligned in windows of at most this many
# cells. The option exists so that tests can force small windows on pairs
# the routine could take whole.
window_cells <- function() {
  cells <- getOption("velmora.window_cells", sw_cell_limit)
  check_whole(cells, "getOption(\"velmora.window_cells\")", 1L, sw_cell_limit)
  as.numeric(cells)
}

# Bytes of the long sequence that an alignment scoring at least `score`
# (at least 1) can cover, for a short sequence of r bytes (step 1), or NA
# when no bound exists.
window_span <- function(r, params, score = 1) {
  g <- min(params$gap_open, params$gap_extend)
  if (g < 1L) return(NA_real_)
  top <- max(params$match, params$mismatch, 0L)
  r + max(0, (r * top - max(score, 1)) %/% g)
}

# Window sizes preferred for speed, cells per window. The routine is several
# times faster per cell on windows of a few million cells than on windows
# near its limit, where its rows no longer stay in the processor's caches;
# windows stay at least 16 spans long so that the overlap costs little.
window_target <- 4194304

# How a pair of byte lengths n (a) and m (b) is cut, given that its best
# score is at least `score` (0: nothing known yet): the long side, the span
# the windows hold (they overlap by span + 1 bytes), the offset of each
# window in the long sequence and its length; NULL when no window gives the
# exact answer.
#
# Knowing nothing, a long short sequence needs an overlap of three times its
# length (with the default scores), near the widest window, which then
# advances by a few bytes. Where that overlap would leave less than a
# quarter of each window new, the pair first goes through a cheaper pass, a
# probe, whose windows hold the alignments scoring at least 3/4 of the
# perfect score (overlapping by half a window at least). Its best score
# bounds the span (step 6): the pair is either answered by the probe or
# planned anew with that bound.
#
# Windows that advance by less than an eighth of their width cost more than
# eight times a pass without overlap. Only pairs that windows could always
# answer (span(1) fits: up to 4,728 bytes with the default scores) get
# such windows; beyond, a probe or a second pass that needs them is not
# made, and the pair stays too_large.
window_plan <- function(n, m, params, cells, score = 0) {
  split_b <- m >= n
  r <- if (split_b) n else m
  long <- if (split_b) m else n
  need <- window_span(r, params, score)
  if (is.na(need)) return(NULL)
  widest <- floor(cells / (r + 1)) - 1
  width <- min(widest, max(floor(window_target / (r + 1)) - 1, 16 * need))
  cheap <- width - ceiling(width / 8) - 1
  always <- window_span(r, params) + 2 <= widest
  span <- need
  # A perfect alignment may cover r bytes: a probe holds that much.
  if (score == 0 && need + 1 > 3 / 4 * width && r <= cheap) {
    top <- max(params$match, params$mismatch, 0L)
    likely <- window_span(r, params, ceiling(3 / 4 * r * top))
    span <- max(r, min(need, max(floor(width / 2), likely), cheap))
  }
  if (span + 2 > width || (span > cheap && !always)) return(NULL)
  step <- width - span - 1
  count <- if (long <= width) 1 else ceiling((long - width) / step) + 1
  offsets <- (seq_len(count) - 1) * step
  list(split_b = split_b, span = span, step = step, offsets = offsets,
       lengths = pmin(width, long - offsets))
}

# Replaces the rows of x (from run_batch) whose grid exceeds window_cells()
# by their answer from windows, where windows give the exact answer.
solve_in_windows <- function(x, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  if (n == 0L) return(x)
  a <- rep_len(pairs$a, n)
  b <- rep_len(pairs$b, n)
  la <- as.numeric(nchar(a, "bytes"))
  lb <- as.numeric(nchar(b, "bytes"))
  cells <- window_cells()
  rows <- which(!is.na(a) & !is.na(b) & la > 0 & lb > 0 & (la + 1) * (lb + 1) > cells)
  plans <- lapply(rows, function(k) window_plan(la[k], lb[k], params, cells))
  # At most two passes: a pair planned anew knows a score, and its second
  # pass holds every alignment scoring that much (step 7).
  while (length(rows) > 0L) {
    keep <- !vapply(plans, is.null, TRUE)
    rows <- rows[keep]
    plans <- plans[keep]
    if (length(rows) == 0L) break
    res <- run_plans(plans, a[rows], b[rows], params, cigar, workers, progress, cells)
    best <- vapply(res, function(r) max(r$score), 0)
    held <- vapply(seq_along(rows), function(i) {
      best[i] == 0 ||
        window_span(min(la[rows[i]], lb[rows[i]]), params, best[i]) <= plans[[i]]$span
    }, TRUE)
    done <- which(held)
    if (length(done) > 0L) {
      recs <- lapply(done, function(i) {
        combine_windows(res[[i]], plans[[i]], a[rows[i]], b[rows[i]], params, cigar)
      })
      for (name in names(recs[[1L]])) {
        x[[name]][rows[done]] <- unlist(lapply(recs, `[[`, name), use.names = FALSE)
      }
    }
    again <- which(!held)
    plans <- lapply(again, function(i) {
      window_plan(la[rows[i]], lb[rows[i]], params, cells, best[i])
    })
    rows <- rows[again]
  }
  x
}

# The windows of the pairs (a[k], b[k]) cut as plans[[k]] says, through the
# routine: for each pair, local_loop()'s columns with one element per window.
# The windows of all pairs, one job each, run in batches of about twice the
# cell limit in bytes (2^27 by default), so that neither many reads against
# one long sequence nor one very long sequence hold all their windows at
# once. (Small windows forced in tests make small batches.)
run_plans <- function(plans, a, b, params, cigar, workers, progress, cells) {
  counts <- vapply(plans, function(p) length(p$offsets), 0L)
  pair <- rep(seq_along(plans), counts)
  window <- sequence(counts)
  bytes <- unlist(lapply(plans, `[[`, "lengths"), use.names = FALSE)
  batches <- split(seq_along(pair), (cumsum(bytes) - bytes) %/% (2 * cells))
  parts <- lapply(batches, function(jobs) {
    wa <- character(length(jobs))
    wb <- character(length(jobs))
    for (k in unique(pair[jobs])) {
      mine <- which(pair[jobs] == k)
      plan <- plans[[k]]
      long <- if (plan$split_b) b[k] else a[k]
      slices <- byte_slices(long, plan$offsets[window[jobs[mine]]],
                            plan$lengths[window[jobs[mine]]])
      wa[mine] <- if (plan$split_b) a[k] else slices
      wb[mine] <- if (plan$split_b) slices else b[k]
    }
    run_windows(wa, wb, params, cigar, workers, progress)
  })
  res <- bind_columns(parts)
  lapply(split(seq_along(pair), pair), function(jobs) lapply(res, `[`, jobs))
}

# The bytes offset + 1 .. offset + length of x, one string per window.
byte_slices <- function(x, offsets, lengths) {
  Encoding(x) <- "bytes"
  substring(x, offsets + 1, offsets + lengths)
}

# Runs the windows (a[k], b[k]) through the routine, cut into chunks and
# spread over the workers like pairs. Returns local_loop()'s columns, one
# element per window.
run_windows <- function(a, b, params, cigar, workers, progress) {
  run_pairs("local", a, b, list(params = params, cigar = cigar), workers, progress)
}

# Lists of the same columns joined into one.
bind_columns <- function(parts) {
  lapply(stats::setNames(names(parts[[1L]]), names(parts[[1L]])), function(name) {
    unlist(lapply(parts, `[[`, name), use.names = FALSE)
  })
}

# The whole grid's record from its windows' records (res: local_loop()'s
# columns, one element per window, 0-based), as a one-row list of the
# result's columns (1-based).
combine_windows <- function(res, plan, a, b, params, cigar) {
  best <- max(res$score)
  out <- list(score = best, resolved = TRUE, too_large = FALSE, a_start = NA_integer_,
              b_start = NA_integer_, a_end = NA_integer_, b_end = NA_integer_,
              cigar = if (cigar) "" else NA_character_, rescore_ok = FALSE,
              wellformed_ok = FALSE)
  if (best == 0L) return(out)
  shift_a <- plan$offsets * !plan$split_b
  shift_b <- plan$offsets * plan$split_b
  end_i <- res$end_i + shift_a
  end_j <- res$end_j + shift_b
  at_best <- which(res$score == best)
  first <- at_best[order(end_i[at_best], end_j[at_best])[1L]]
  # The window that starts at least span + 1 bytes before the end cell.
  end_long <- (if (plan$split_b) end_j else end_i)[first] + 1
  k <- 1 + min(length(plan$offsets) - 1, max(0, (end_long - plan$span - 1) %/% plan$step))
  if (res$score[k] != best || end_i[k] != end_i[first] || end_j[k] != end_j[first]) {
    stop("internal error: the windows of a long pair disagree on its best cell",
         call. = FALSE)
  }
  out$a_start <- as.integer(res$start_i[k] + shift_a[k] + 1)
  out$b_start <- as.integer(res$start_j[k] + shift_b[k] + 1)
  out$a_end <- as.integer(end_i[k] + 1)
  out$b_end <- as.integer(end_j[k] + 1)
  if (cigar) {
    out$cigar <- res$cigar[k]
    check <- local_selfcheck(charToRaw(a), charToRaw(b), out$cigar, out$a_start - 1,
                             out$b_start - 1, out$a_end - 1, out$b_end - 1, best, params)
    out[c("rescore_ok", "wellformed_ok")] <- check
  }
  out
}

# The local routine's self-check of an op string over the bytes ra and rb,
# coordinates from 0 with both ends included: walk the letters from the
# start, take every run of equal gap letters as one gap, and compare the
# sum with score and the walk with the bytes and the stretches. A walk that
# leaves a stretch stops there, with the sum reached so far: before the pair
# that leaves it, or after the whole run of gap letters that does.
local_selfcheck <- function(ra, rb, ops, si, sj, ei, ej, score, params) {
  cols <- op_walk(ops, "local", ra, rb, si + 1, sj + 1)
  n <- length(cols$ops)
  pair <- cols$uses_a & cols$uses_b
  out <- match(TRUE, cols$pos_a > ei + 1 | cols$pos_b > ej + 1)
  walked <- if (is.na(out)) {
    n
  } else if (pair[out]) {
    out - 1L
  } else {
    out - 1L + match(FALSE, c(cols$ops[-seq_len(out)], "") == cols$ops[out])
  }
  kept <- seq_len(walked)
  same <- cols$raw_a == cols$raw_b
  scored <- cols$ops[kept]
  scored[pair[kept]] <- ifelse(same[kept][pair[kept]], "M", "X")
  total <- op_score(scored, params)
  ends <- if (n > 0L) c(cols$pos_a[n], cols$pos_b[n]) else c(si, sj)
  wellformed <- is.na(out) && all(same[pair] == (cols$ops[pair] == "M")) &&
    ends[1L] == ei + 1 && ends[2L] == ej + 1
  list(rescore_ok = total == score, wellformed_ok = wellformed)
}
