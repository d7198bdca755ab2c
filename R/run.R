# Running a batch of pairs: chunks, the serial, forked and cluster paths,
# the per-chunk loops over the two routines and the assembly of columns.

# ---- workers -----------------------------------------------------------------

# How work is spread: list(engine, cores, cl, count), engine one of
# "serial", "forked" and "cluster", count the number of workers.
check_workers <- function(cores, cl) {
  check_whole(cores, "cores", 1L, .Machine$integer.max)
  cores <- as.integer(cores)
  if (!is.null(cl)) {
    if (!inherits(cl, "cluster")) {
      stop("'cl' must be a cluster from the parallel package, or NULL", call. = FALSE)
    }
    if (cores > 1L) stop("give either 'cores' or 'cl', not both", call. = FALSE)
    return(list(engine = "cluster", cores = 1L, cl = cl, count = length(cl)))
  }
  if (cores > 1L && .Platform$OS.type == "windows") {
    stop("'cores' above 1 needs forked processes, which Windows lacks: use 'cl'",
         call. = FALSE)
  }
  list(engine = if (cores > 1L) "forked" else "serial", cores = cores, cl = NULL,
       count = cores)
}

# ---- the batch ---------------------------------------------------------------

# Pairs per chunk. A chunk is the unit of work sent to a worker and the step
# of the progress bar; at the default size the bookkeeping per chunk is lost
# in the alignment time.
chunk_size <- function() {
  size <- getOption("velmora.chunk_size", 10000L)
  check_whole(size, "getOption(\"velmora.chunk_size\")", 1L, .Machine$integer.max)
  as.integer(size)
}

run_batch <- function(kind, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  a <- rep_len(pairs$a, n)
  b <- rep_len(pairs$b, n)
  todo <- which(!is.na(a) & !is.na(b))
  size <- max(1L, min(chunk_size(), ceiling(length(todo) / workers$count)))
  groups <- unname(split(todo, ceiling(seq_along(todo) / size)))
  chunks <- lapply(groups, function(idx) list(a = a[idx], b = b[idx]))
  fun <- if (kind == "edit") edit_chunk else local_chunk
  parts <- run_chunks(chunks, fun, list(params = params, cigar = cigar), workers,
                      progress = progress, weights = lengths(groups))
  new_alignments(kind, assemble(kind, parts, todo, n), params, pairs$a, pairs$b)
}

# ---- spreading chunks over workers ---------------------------------------------

# The package's one way to spread work: applies
# do.call(fun, c(list(chunk), args)) to each element of the list `chunks`
# over the workers described by `workers` (a value of check_workers()) and
# returns the results in chunk order. `fun` must be a function of this
# namespace, so that only a reference to it travels to cluster workers.
# `weights` (one non-negative number a chunk) are what the progress display
# counts. The global random-number state is left as it was found, in this
# process and in every worker: the routines run in Rcpp's RNG scope, which
# creates `.Random.seed` where there was none.
run_chunks <- function(chunks, fun, args = list(), workers, progress = FALSE,
                       weights = lengths(chunks)) {
  stopifnot(is.list(chunks), is.function(fun), is.list(args),
            length(weights) == length(chunks))
  if (length(chunks) == 0L) return(list())
  tick <- progress_meter(progress, weights, environment())
  run <- switch(workers$engine, serial = run_serial, forked = run_forked,
                cluster = run_cluster)
  run(chunks, fun, args, workers, weights, tick)
}

# Evaluates one chunk in whatever process it lands in, leaving that
# process's random-number state as it was.
# (Its argument names differ from those of the apply functions it is passed
# to.)
chunk_call <- function(chunk, chunk_fun, chunk_args) {
  seed <- rng_state()
  on.exit(rng_restore(seed))
  do.call(chunk_fun, c(list(chunk), chunk_args))
}

rng_state <- function() {
  if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    get(".Random.seed", envir = globalenv(), inherits = FALSE)
  }
}

rng_restore <- function(seed) {
  if (is.null(seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  } else {
    assign(".Random.seed", seed, envir = globalenv())
  }
}

# A function tick(done) that moves the progress display to `done` of
# sum(weights). Nothing a display does can fail the call: a display that
# errors is dropped and the work goes on. The bar ends with `envir`.
progress_meter <- function(progress, weights, envir) {
  total <- sum(weights)
  if (!progress || !(total > 0)) return(function(done) invisible())
  bar <- tryCatch(
    cli::cli_progress_bar("Aligning pairs", total = total, clear = TRUE,
                          auto_terminate = FALSE, .envir = envir),
    error = function(e) NULL)
  last <- 0
  function(done) {
    if (is.null(bar) || done == last) return(invisible())
    last <<- done
    tryCatch(cli::cli_progress_update(set = done, id = bar, .envir = envir),
             error = function(e) bar <<- NULL)
    invisible()
  }
}

# Each run_* function returns the chunks' results in chunk order.
run_serial <- function(chunks, fun, args, workers, weights, tick) {
  done <- 0
  out <- vector("list", length(chunks))
  for (k in seq_along(chunks)) {
    out[k] <- list(chunk_call(chunks[[k]], fun, args))
    done <- done + weights[[k]]
    tick(done)
  }
  out
}

# Cluster workers get the chunks in waves of one chunk per worker; the
# display moves after each wave.
run_cluster <- function(chunks, fun, args, workers, weights, tick) {
  parts <- vector("list", length(chunks))
  done <- 0
  for (wave in split(seq_along(chunks), ceiling(seq_along(chunks) / workers$count))) {
    parts[wave] <- parallel::clusterApply(workers$cl, chunks[wave], chunk_call,
                                          chunk_fun = fun, chunk_args = args)
    done <- done + sum(weights[wave])
    tick(done)
  }
  parts
}

# Forked workers are started once per call, each with every cores-th chunk:
# a fork pays for copying the pages of the parent's heap that it touches, so
# one fork per worker beats one per chunk. Each worker appends the weight of
# every chunk it finishes to a file of its own, which the parent reads to
# move the progress display while it waits.
run_forked <- function(chunks, fun, args, workers, weights, tick) {
  cores <- min(workers$cores, length(chunks))
  if (cores < 2L) return(run_serial(chunks, fun, args, workers, weights, tick))
  owner <- rep_len(seq_len(cores), length(chunks))
  logs <- tempfile(rep("velmora-progress-", cores))
  file.create(logs)
  jobs <- lapply(seq_len(cores), function(w) {
    parallel::mcparallel(lapply(which(owner == w), function(k) {
      out <- chunk_call(chunks[[k]], fun, args)
      cat(weights[[k]], "\n", file = logs[w], append = TRUE)
      out
    }), silent = TRUE)
  })
  pids <- vapply(jobs, `[[`, 0L, "pid")
  results <- vector("list", cores)
  waiting <- rep(TRUE, cores)
  on.exit({
    # Interrupted: stop the workers still running, then reap them.
    if (any(waiting)) {
      tools::pskill(pids[waiting])
      parallel::mccollect(jobs[waiting], wait = TRUE)
    }
    unlink(logs)
  }, add = TRUE)
  while (any(waiting)) {
    got <- parallel::mccollect(jobs[waiting], wait = FALSE, timeout = 0.25)
    for (pid in names(got)) {
      w <- match(as.integer(pid), pids)
      results[w] <- list(got[[pid]])
      waiting[w] <- FALSE
    }
    tick(sum(vapply(logs, function(f) sum(scan(f, quiet = TRUE)), 0)))
  }
  bad <- vapply(results, function(x) is.null(x) || inherits(x, "try-error"), TRUE)
  if (any(bad)) {
    why <- results[bad][[1L]]
    stop("a forked worker failed: ", if (is.null(why)) "it ended without a result" else
      conditionMessage(attr(why, "condition")), call. = FALSE)
  }
  parts <- vector("list", length(chunks))
  for (w in seq_len(cores)) parts[owner == w] <- results[[w]]
  parts
}

# One chunk through the edit routine: a list of column vectors in the
# routine's order. The fields are copied one by one on purpose: a loop over
# the fields of each result costs several times the R layer's whole share
# of a pair. max_dist has been checked, so the routine never answers
# with its error list.
edit_chunk <- function(pairs, params, cigar) {
  a <- pairs$a
  b <- pairs$b
  n <- length(a)
  smax <- params$max_dist
  score <- integer(n)
  resolved <- logical(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_one`, a[i], b[i], smax, cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    ops[i] <- r[[3L]]
    rescore_ok[i] <- r[[4L]]
    wellformed_ok[i] <- r[[5L]]
  }
  list(score = score, resolved = resolved, cigar = ops, rescore_ok = rescore_ok,
       wellformed_ok = wellformed_ok)
}

# One chunk through the local routine; coordinates stay 0-based here.
local_chunk <- function(pairs, params, cigar) {
  a <- pairs$a
  b <- pairs$b
  n <- length(a)
  p1 <- params$match
  p2 <- params$mismatch
  p3 <- params$gap_open
  p4 <- params$gap_extend
  score <- integer(n)
  resolved <- logical(n)
  too_large <- logical(n)
  start_i <- integer(n)
  start_j <- integer(n)
  end_i <- integer(n)
  end_j <- integer(n)
  ops <- character(n)
  rescore_ok <- logical(n)
  wellformed_ok <- logical(n)
  for (i in seq_len(n)) {
    r <- .Call(`_velmora_align_sw_one`, a[i], b[i], p1, p2, p3, p4, cigar)
    score[i] <- r[[1L]]
    resolved[i] <- r[[2L]]
    too_large[i] <- r[[3L]]
    start_i[i] <- r[[4L]]
    start_j[i] <- r[[5L]]
    end_i[i] <- r[[6L]]
    end_j[i] <- r[[7L]]
    ops[i] <- r[[8L]]
    rescore_ok[i] <- r[[9L]]
    wellformed_ok[i] <- r[[10L]]
  }
  list(score = score, resolved = resolved, too_large = too_large, start_i = start_i,
       start_j = start_j, end_i = end_i, end_j = end_j, cigar = ops,
       rescore_ok = rescore_ok, wellformed_ok = wellformed_ok)
}

# Joins the chunks' columns and spreads them over n rows, NA where a pair
# had NA. Local coordinates become 1-based under their own names.
assemble <- function(kind, parts, todo, n) {
  none <- list(a = character(), b = character())
  proto <- if (kind == "edit") edit_chunk(none, NULL, TRUE) else local_chunk(none, NULL, TRUE)
  cols <- lapply(stats::setNames(names(proto), names(proto)), function(name) {
    out <- rep(proto[[name]][NA_integer_], n)
    if (length(todo)) out[todo] <- unlist(lapply(parts, `[[`, name), use.names = FALSE)
    out
  })
  if (kind == "local") {
    one_based <- function(x) {
      x[x < 0L] <- NA_integer_
      x + 1L
    }
    cols <- list(score = cols$score, resolved = cols$resolved, too_large = cols$too_large,
                 a_start = one_based(cols$start_i), b_start = one_based(cols$start_j),
                 a_end = one_based(cols$end_i), b_end = one_based(cols$end_j),
                 cigar = cols$cigar, rescore_ok = cols$rescore_ok,
                 wellformed_ok = cols$wellformed_ok)
  }
  cols
}
