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

# The rows `rows` of cols (local result columns of the pairs (a[ia[k]],
# b[ib[k]])) answered from windows cut as `plans` says; a pair whose first
# pass cannot be sure of its answer is planned anew and passes again.
solve_in_windows <- function(cols, a, b, ia, ib, rows, plans, params, cigar, workers, meter) {
  la <- as.numeric(nchar(a, "bytes"))
  lb <- as.numeric(nchar(b, "bytes"))
  # Marked as bytes once a call, so that substring() cuts windows (and the
  # self-check its stretches) by byte offsets; a mark made for each window
  # would copy and hash the whole long string each time.
  Encoding(a) <- "bytes"
  Encoding(b) <- "bytes"
  left <- integer()
  # At most two passes: a pair planned anew knows a score, and its second
  # pass holds every alignment scoring that much (step 7).
  while (length(rows) > 0L) {
    res <- align_windows(plans, a, b, ia[rows], ib[rows], params, cigar, workers, meter)
    best <- vapply(res, function(r) max(r$score), 0)
    short <- pmin(la[ia[rows]], lb[ib[rows]])
    held <- vapply(seq_along(rows), function(i) {
      best[i] == 0 || window_span(short[i], params, best[i]) <= plans[[i]]$span
    }, TRUE)
    for (i in which(held)) {
      rec <- combine_windows(res[[i]], plans[[i]], a[ia[rows[i]]], b[ib[rows[i]]], params,
                             cigar)
      for (name in names(rec)) cols[[name]][rows[i]] <- rec[[name]]
    }
    again <- which(!held)
    plans <- lapply(again, function(i) {
      window_plan(la[ia[rows[i]]], lb[ib[rows[i]]], params, window_cells(), best[i])
    })
    rows <- rows[again]
    keep <- !vapply(plans, is.null, TRUE)
    left <- c(left, rows[!keep])
    rows <- rows[keep]
    plans <- plans[keep]
  }
  # Pairs no window can answer: the routine's answer (too_large past its
  # limit).
  if (length(left)) {
    got <- pair_columns("local", a, b, ia[left], ib[left], list(params = params, cigar = cigar),
                        workers, meter)
    for (name in names(cols)) cols[[name]][left] <- got[[name]]
  }
  cols
}

# The windows of the pairs (a[ia[k]], b[ib[k]]) cut as plans[[k]] says,
# through the routine: for each pair, the result columns with one element
# per window. The windows are planned here and cut in the workers: the
# strings of the pairs go to each worker once, a window travels as its
# pair's indices, its offset and its length.
align_windows <- function(plans, a, b, ia, ib, params, cigar, workers, meter) {
  counts <- vapply(plans, function(p) length(p$offsets), 0L)
  pair <- rep(seq_along(plans), counts)
  ua <- unique(ia)
  ub <- unique(ib)
  split_b <- vapply(plans, `[[`, TRUE, "split_b")[pair]
  offsets <- unlist(lapply(plans, `[[`, "offsets"), use.names = FALSE)
  lengths <- unlist(lapply(plans, `[[`, "lengths"), use.names = FALSE)
  short <- ifelse(split_b, nchar(a, "bytes")[ia[pair]], nchar(b, "bytes")[ib[pair]])
  windows <- list(pa = match(ia, ua)[pair], pb = match(ib, ub)[pair], split_b = split_b,
                  offsets = offsets, lengths = lengths)
  codec <- answer_codec(workers)
  state <- list(remote = windows_remote, a = a[ua], b = b[ub],
                args = list(params = params, cigar = cigar), encode = codec$encode)
  pick <- function(s) lapply(windows, `[`, s)
  task <- list(n = length(pair), weight = (short + 1) * (lengths + 1) + 8600,
               here = function(s) windows_loop(pick(s), state),
               pack = pick, encode = codec$encode, decode = codec$decode, state = state)
  res <- bind_columns(spread_units(task, workers, meter))
  lapply(split(seq_along(pair), pair), function(k) lapply(res, `[`, k))
}

# Windows through the routine, each cut from the long string of its pair.
windows_loop <- function(w, state) {
  long <- ifelse(w$split_b, state$b[w$pb], state$a[w$pa])
  slices <- substring(long, w$offsets + 1, w$offsets + w$lengths)
  loop_pairs("local", ifelse(w$split_b, state$a[w$pa], slices),
             ifelse(w$split_b, slices, state$b[w$pb]), state$args)
}

windows_remote <- function(job, state) state$encode(windows_loop(job, state))

# The whole grid's record from its windows' records (res: the result
# columns, one element per window, coordinates within the window), as one
# row of the result's columns. `a` and `b` are marked as bytes.
combine_windows <- function(res, plan, a, b, params, cigar) {
  best <- max(res$score)
  out <- result_columns$local
  out[c("score", "resolved", "too_large", "cigar", "rescore_ok", "wellformed_ok")] <-
    list(best, TRUE, FALSE, if (cigar) "" else NA_character_, FALSE, FALSE)
  if (best == 0L) return(out)
  shift_a <- plan$offsets * !plan$split_b
  shift_b <- plan$offsets * plan$split_b
  end_a <- res$a_end + shift_a
  end_b <- res$b_end + shift_b
  at_best <- which(res$score == best)
  first <- at_best[order(end_a[at_best], end_b[at_best])[1L]]
  # The window that starts at least span + 1 bytes before the end cell.
  end_long <- (if (plan$split_b) end_b else end_a)[first]
  k <- 1 + min(length(plan$offsets) - 1, max(0, (end_long - plan$span - 1) %/% plan$step))
  if (res$score[k] != best || end_a[k] != end_a[first] || end_b[k] != end_b[first]) {
    stop("internal error: the windows of a long pair disagree on its best cell",
         call. = FALSE)
  }
  out$a_start <- as.integer(res$a_start[k] + shift_a[k])
  out$b_start <- as.integer(res$b_start[k] + shift_b[k])
  out$a_end <- as.integer(end_a[k])
  out$b_end <- as.integer(end_b[k])
  if (cigar) {
    out$cigar <- res$cigar[k]
    # Only the stretches the op string can reach are read: making the bytes
    # of a whole long sequence for each pair would cost more than its
    # windows.
    reach <- nchar(out$cigar, "bytes")
    ra <- charToRaw(substr(a, out$a_start, out$a_start + reach))
    rb <- charToRaw(substr(b, out$b_start, out$b_start + reach))
    check <- local_selfcheck(ra, rb, out$cigar, 0, 0, out$a_end - out$a_start,
                             out$b_end - out$b_start, best, params)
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
