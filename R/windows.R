# Local alignment of pairs whose grid is larger than one call of the local
# routine takes: the longer sequence is cut into overlapping windows, each
# window goes through the routine with the whole shorter sequence, and the
# windows' records are combined into the record that the routine would give
# for the whole grid, were there no cell limit.
#
# Why that record is the whole grid's. Write r for the length of the shorter
# sequence and assume gap_open >= 1 and gap_extend >= 1;
# g = min(gap_open, gap_extend), P = max(match, mismatch, 0).
# A window is the grid restricted to bytes c + 1 .. c + w of the long
# sequence, with its own zero border at c. A path is an alignment as the
# recurrence builds it: from a cell where it starts (H = 0 there, or the
# grid's border) through pairs and gap columns to its last cell.
#
# 1. Span. Every gap column costs at least g, whether it opens or extends a
#    gap, and at most r columns are pairs, since each takes a byte of the
#    short sequence. A path with score s >= 1 thus has at most (rP - s) / g
#    gap columns along the long sequence and covers at most
#      span = r + floor((rP - 1) / g)
#    of its bytes: its first cell lies at most span bytes before its last.
# 2. A window never exceeds the grid. Its zero border gives H = 0, a restart
#    that the grid allows everywhere (H >= 0), and, in the gap matrix that
#    runs across the border, paths worth -k * gap_extend < 0 after k steps.
#    Those never raise an H, which is at least 0 anyway. By induction over
#    the recurrence, which is monotone, every H of the window is at most the
#    grid's, and so is every E and F apart from those negative values.
# 3. A window holds its paths. When a path lies inside the window, off its
#    border, the window's values along it are at least the path's. With 2,
#    every cell of an optimal path inside the window is exact.
# 4. Windows start every `step` bytes and overlap by span + 1 bytes, so
#    every cell lies in a window that starts at least span + 1 bytes before
#    it (or at the sequence's start), where by 1 and 3 its H is exact: the
#    best score is the largest of the windows' best scores. A window reports
#    the first cell at its best score in its own row-major order, which is
#    the grid's order among its cells; by 2 that cell holds the best score
#    in the grid as well. The window in which the grid's first best cell is
#    exact reports that cell (nothing before it reaches the best score),
#    every other window at the best score reports a cell after it: the
#    grid's first best cell is the first of the reported ones.
# 5. The grid's traceback from that cell follows an optimal path, which by 1
#    lies inside the window of 4. There every step decides as in the grid:
#    the cells on the path are exact (3); a predecessor the grid did not
#    take is no larger in the window (2), so it cannot win a tie it lost;
#    the E or F values on a gap run of the path are positive, so border
#    paths (negative) do not touch them; and the path stops at the same
#    cell, where H = 0. Same start, same op string. The self-check is
#    recomputed over the whole inputs all the same.
#
# With gap_open = 0 or gap_extend = 0 a gap crosses any distance at no
# further cost, no span bounds an optimal alignment and the pair
# stays too_large; so does a pair whose shorter sequence is so long that a
# window of span + 2 bytes does not fit in the cell limit.

# Grids above this many cells are aligned in windows of at most this many
# cells. The option exists so that tests can force small windows on pairs
# the routine could take whole.
window_cells <- function() {
  cells <- getOption("velmora.window_cells", sw_cell_limit)
  check_whole(cells, "getOption(\"velmora.window_cells\")", 1L, sw_cell_limit)
  as.numeric(cells)
}

# Bytes of the long sequence that an alignment with a positive score can
# cover, for a short sequence of r bytes (1 above), or NA when no bound
# exists.
window_span <- function(r, params) {
  g <- min(params$gap_open, params$gap_extend)
  if (g < 1L) return(NA_real_)
  top <- max(params$match, params$mismatch, 0L)
  r + max(0, (r * top - 1) %/% g)
}

# Window sizes preferred for speed, cells per window. The routine is several
# times faster per cell on windows of a few million cells than on windows
# near its limit, where its rows no longer stay in the processor's caches;
# windows stay at least 16 spans long so that the overlap costs little.
window_target <- 4194304

# How a pair of byte lengths n (a) and m (b) is cut: the long side, the
# span, the offset of each window in the long sequence and its length; NULL
# when no window gives the exact answer.
window_plan <- function(n, m, params, cells) {
  split_b <- m >= n
  r <- if (split_b) n else m
  long <- if (split_b) m else n
  span <- window_span(r, params)
  if (is.na(span)) return(NULL)
  widest <- floor(cells / (r + 1)) - 1
  if (widest < span + 2) return(NULL)
  width <- min(widest, max(floor(window_target / (r + 1)) - 1, 16 * span))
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
  keep <- !vapply(plans, is.null, TRUE)
  rows <- rows[keep]
  plans <- plans[keep]
  if (length(rows) == 0L) return(x)
  # The windows of all pairs, one job each, run in batches of about twice
  # the cell limit in bytes (2^27 by default), so that neither many reads
  # against one long sequence nor one very long sequence hold all their
  # windows at once. (Small windows forced in tests make small batches.)
  counts <- vapply(plans, function(p) length(p$offsets), 0L)
  pair <- rep(seq_along(rows), counts)
  window <- sequence(counts)
  bytes <- unlist(lapply(plans, `[[`, "lengths"), use.names = FALSE)
  batches <- split(seq_along(pair), (cumsum(bytes) - bytes) %/% (2 * cells))
  parts <- lapply(batches, function(jobs) {
    wa <- character(length(jobs))
    wb <- character(length(jobs))
    for (k in unique(pair[jobs])) {
      mine <- which(pair[jobs] == k)
      plan <- plans[[k]]
      long <- if (plan$split_b) b[rows[k]] else a[rows[k]]
      slices <- byte_slices(long, plan$offsets[window[jobs[mine]]],
                            plan$lengths[window[jobs[mine]]])
      wa[mine] <- if (plan$split_b) a[rows[k]] else slices
      wb[mine] <- if (plan$split_b) slices else b[rows[k]]
    }
    run_windows(wa, wb, params, cigar, workers, progress)
  })
  res <- bind_columns(parts)
  jobs <- split(seq_along(pair), pair)
  recs <- lapply(seq_along(rows), function(k) {
    combine_windows(lapply(res, `[`, jobs[[k]]), plans[[k]], a[rows[k]], b[rows[k]],
                    params, cigar)
  })
  for (name in names(recs[[1L]])) {
    x[[name]][rows] <- unlist(lapply(recs, `[[`, name), use.names = FALSE)
  }
  x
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
# leaves a stretch stops there, with the sum reached so far.
local_selfcheck <- function(ra, rb, ops, si, sj, ei, ej, score, params) {
  runs <- rle(strsplit(ops, "", fixed = TRUE)[[1L]])
  pa <- si
  pb <- sj
  total <- 0
  agree <- TRUE
  for (k in seq_along(runs$lengths)) {
    op <- runs$values[k]
    len <- runs$lengths[k]
    if (op == "M" || op == "X") {
      fits <- max(0, min(len, ei - pa + 1, ej - pb + 1))
      same <- ra[pa + seq_len(fits)] == rb[pb + seq_len(fits)]
      total <- total + sum(ifelse(same, params$match, params$mismatch))
      agree <- agree && if (op == "M") all(same) else !any(same)
      pa <- pa + fits
      pb <- pb + fits
      if (fits < len) return(list(rescore_ok = total == score, wellformed_ok = FALSE))
    } else {
      total <- total - (params$gap_open + (len - 1) * params$gap_extend)
      if (op == "I") pa <- pa + len else pb <- pb + len
      if (pa - 1 > ei || pb - 1 > ej) {
        return(list(rescore_ok = total == score, wellformed_ok = FALSE))
      }
    }
  }
  list(rescore_ok = total == score, wellformed_ok = agree && pa == ei + 1 && pb == ej + 1)
}
