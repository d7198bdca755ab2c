# Running a batch of pairs: chunks, the serial, forked, cluster and future
# engines, the per-chunk loops over the two routines and the assembly of
# columns.

#' Alignment over several processes
#'
#' [align_edit()] and [align_local()] cut their pairs into chunks and can run
#' the chunks over several processes. The results are the same, row for
#' row and in input order, whichever way a batch runs.
#'
#' @section Choosing the workers:
#' \describe{
#'   \item{`cores = k`}{`k` processes forked from the session
#'     ([parallel::mcparallel()]; not on Windows). Each takes the next chunk
#'     no other has taken, so workers that run at different speeds finish
#'     together. `cores` is capped at the number of cores of the machine
#'     ([parallel::detectCores()]), and while the environment variable
#'     `_R_CHECK_LIMIT_CORES_` is set (as `R CMD check --as-cran` does) more
#'     than 2 is an error, or a warning and 2 when it is `"warn"`, as in the
#'     parallel package.}
#'   \item{`cl = cluster`}{the workers of a cluster from
#'     [parallel::makeCluster()], which may live on other machines. Each
#'     worker needs velmora installed where its library path finds it. Free
#'     workers take the next chunk.}
#'   \item{`future = TRUE`}{futures of the plan set with [future::plan()]
#'     (the future.apply package must be installed): `plan(multisession)`
#'     on this machine, `plan(cluster, workers = hosts)` on others, or a
#'     job scheduler through future.batchtools. No random numbers are drawn,
#'     so futures raise no RNG warnings. Progress is signalled through the
#'     progressr package: `progress = TRUE` shows it with your progressr
#'     handlers, and `progressr::handlers(global = TRUE)` shows it always.}
#' }
#' Starting and feeding workers costs time. A batch with less than
#' `getOption("velmora.worker_bytes")` bytes of sequence (default 10^6) per
#' worker uses fewer workers; and the first chunk of a batch runs in the
#' session, which goes on alone when the rest would take it less than a
#' third of a second (or, for forked workers, when they would not pay: see
#' below). `options(velmora.worker_check = FALSE)` sends every chunk to the
#' workers.
#' A chunk holds at most `getOption("velmora.chunk_size")` pairs (default
#' 10,000) and about a quarter of a worker's share. Defaults for the
#' arguments come from the options `velmora.cores`, `velmora.future` and
#' `velmora.progress`.
#'
#' @section Forked workers and memory:
#' A forked worker starts with the pages of the calling session and copies
#' each one it writes to, and R's allocator spreads the objects of each
#' routine call over the heap, so a worker copies a few pages a pair. On
#' most machines a copy costs about a microsecond; on some virtual machines
#' it costs tens, more than aligning a short pair. So the rest of a batch
#' goes to forked workers only if, at the cost of a page copy (measured once
#' a session, by the first batch of more than a few seconds) and the time of
#' the first chunk, they would finish well before the session alone; else the batch stays in the session, never much slower
#' than `cores = 1`. Where forks do not pay, a socket cluster,
#' `cl = parallel::makePSOCKcluster(cores)`, or `plan(multisession)` with
#' `future = TRUE` spreads the work without copying pages.
#'
#' @section A batch on a Slurm cluster:
#' With the future.batchtools package, each future becomes a job of the
#' scheduler. Write a batchtools template for your site (future.batchtools
#' ships examples, such as `slurm.tmpl`), then:
#' ```
#' library(future)
#' plan(future.batchtools::batchtools_slurm,
#'      template = "slurm.tmpl",
#'      resources = list(ncpus = 1, memory = 2000, walltime = 3600))
#' x <- align_local(reads, reference, future = TRUE)
#' ```
#' The jobs need velmora installed in a library their R finds. Under a
#' batchtools plan the chunks are spread over about as many jobs as the plan
#' has workers (100 by default for `batchtools_slurm`; set `workers =` in
#' `plan()`), each a whole number of chunks, and results are read back as
#' the jobs end; other plans get about four futures a worker. Choose
#' `velmora.chunk_size` and `workers` so that a job runs long enough to be
#' worth its place in the queue.
#'
#' @section Interrupts and failures:
#' An interrupt (Ctrl-C) or an error stops the batch: forked workers are
#' killed and reaped at once; cluster workers finish the chunk in hand and
#' futures the one in hand (about a quarter of a worker's share); when the
#' session ends, its socket workers end too. A cluster that has been
#' interrupted is refused by later calls until it is made anew (its
#' connections still hold the interrupted results). A forked worker that fails ends the call with
#' an error naming the cause.
#'
#' @section The random-number state:
#' The routines run in Rcpp's RNG scope, which creates `.Random.seed` in a
#' session that has none. The vectorised functions leave the state as they
#' found it, in the session and in every worker: an absent seed stays
#' absent, an existing one unchanged.
#'
#' @name velmora-workers
NULL

# ---- workers -----------------------------------------------------------------

# How work is spread: list(engine, cores, cl, count), engine one of
# "serial", "forked", "cluster" and "future", count the number of workers.
check_workers <- function(cores, cl, future = FALSE) {
  check_whole(cores, "cores", 1L, .Machine$integer.max)
  cores <- as.integer(cores)
  check_flag(future, "future")
  if (future) {
    if (!is.null(cl) || cores > 1L) {
      stop("give only one of 'cores', 'cl' and 'future = TRUE' (set 'cores = 1' ",
           "when getOption(\"velmora.cores\") gives more)", call. = FALSE)
    }
    if (!requireNamespace("future.apply", quietly = TRUE)) {
      stop("'future = TRUE' needs the future.apply package: ",
           "install.packages(\"future.apply\")", call. = FALSE)
    }
    return(list(engine = "future", cores = 1L, cl = NULL,
                count = as.integer(future::nbrOfWorkers())))
  }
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
  cores <- limit_cores(cores)
  list(engine = if (cores > 1L) "forked" else "serial", cores = cores, cl = NULL,
       count = cores)
}

# Forked processes are capped at the machine's core count. Under R CMD
# check with _R_CHECK_LIMIT_CORES_ set (to anything but "false"), more than
# two are an error, or a warning and two when it is "warn".
limit_cores <- function(cores) {
  check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (cores > 2L && nzchar(check) && check != "false") {
    msg <- sprintf("'cores' = %d: at most 2 processes while _R_CHECK_LIMIT_CORES_ is set",
                   cores)
    if (check != "warn") stop(msg, call. = FALSE)
    warning(msg, call. = FALSE)
    cores <- 2L
  }
  # detectCores() starts a process: only asked when it matters.
  have <- if (cores > 1L) parallel::detectCores() else NA
  if (!is.na(have)) cores <- min(cores, as.integer(have))
  max(cores, 1L)
}

serial_workers <- function() list(engine = "serial", cores = 1L, cl = NULL, count = 1L)

# ---- the batch ---------------------------------------------------------------

# Pairs per chunk. A chunk is the unit of work sent to a worker and the step
# of the progress bar; at the default size the bookkeeping per chunk is lost
# in the alignment time.
chunk_size <- function() {
  size <- getOption("velmora.chunk_size", 10000L)
  check_whole(size, "getOption(\"velmora.chunk_size\")", 1L, .Machine$integer.max)
  as.integer(size)
}

# Least bytes of sequence per worker for a batch to be spread over workers:
# below it, starting and feeding workers costs more than they save.
worker_bytes <- function() {
  bytes <- getOption("velmora.worker_bytes", 1e6)
  check_whole(bytes, "getOption(\"velmora.worker_bytes\")", 0L, .Machine$integer.max)
  bytes
}

run_batch <- function(kind, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  a <- rep_len(pairs$a, n)
  b <- rep_len(pairs$b, n)
  todo <- which(!is.na(a) & !is.na(b))
  count <- 1L
  if (workers$count > 1L && length(todo) > 1L) {
    bytes <- sum(as.numeric(nchar(a[todo], "bytes")), as.numeric(nchar(b[todo], "bytes")))
    count <- as.integer(min(workers$count, length(todo),
                            max(1, floor(bytes / max(worker_bytes(), 1)))))
  }
  if (count < 2L) workers <- serial_workers()
  # Several chunks per worker, so that workers that run at different speeds
  # still finish together.
  per_chunk <- if (count > 1L) ceiling(length(todo) / (4L * count)) else length(todo)
  size <- max(1L, min(chunk_size(), per_chunk))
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
# namespace, so that only a reference to it travels to cluster workers and
# futures. `weights` (one non-negative number a chunk) are what the progress
# display counts. A chunk of the form list(a = , b = ) counts as
# length(a) routine calls in the check that decides whether forked workers
# pay. The global random-number state is left as it was found,
# in this process and in every worker: the routines run in Rcpp's RNG
# scope, which creates `.Random.seed` where there was none.
run_chunks <- function(chunks, fun, args = list(), workers, progress = FALSE,
                       weights = lengths(chunks)) {
  stopifnot(is.list(chunks), is.function(fun), is.list(args),
            length(weights) == length(chunks))
  if (length(chunks) == 0L) return(list())
  seed <- rng_state()
  on.exit(rng_restore(seed))
  tick <- progress_meter(progress, weights, environment())
  if (workers$engine != "serial" && length(chunks) > 1L &&
      isTRUE(getOption("velmora.worker_check", TRUE))) {
    # The first chunk runs here; its time (and page faults) tell whether
    # workers can earn back what starting and feeding them costs.
    faults <- page_faults()
    start <- proc.time()[["elapsed"]]
    first <- chunk_call(chunks[[1L]], fun, args)
    took <- proc.time()[["elapsed"]] - start
    faults <- max(page_faults() - faults, 2.5 * routine_calls(chunks[[1L]]))
    tick(weights[[1L]])
    rest <- seq_along(chunks)[-1L]
    if (!workers_pay(workers, took, faults, length(rest))) workers <- serial_workers()
    old <- options(velmora.worker_check = FALSE)
    on.exit(options(old), add = TRUE)
    after_first <- function(done) tick(weights[[1L]] + done)
    return(c(list(first), run_engine(chunks[rest], fun, args, workers, weights[rest],
                                     after_first, progress)))
  }
  run_engine(chunks, fun, args, workers, weights, tick, progress)
}

# Routine calls a chunk makes: one a pair of a list(a = , b = ) chunk.
routine_calls <- function(chunk) {
  if (is.list(chunk) && is.character(chunk$a)) length(chunk$a) else 1L
}

run_engine <- function(chunks, fun, args, workers, weights, tick, progress) {
  switch(workers$engine,
         serial = run_serial(chunks, fun, args, workers, weights, tick),
         forked = run_forked(chunks, fun, args, workers, weights, tick),
         cluster = run_cluster(chunks, fun, args, workers, weights, tick),
         future = run_future(chunks, fun, args, workers, weights, progress))
}

# Whether the workers beat this process on the `left` chunks, given the
# time of one chunk here and the pages it faulted in (NA if unknown). Less
# than a third of a second of work stays here whatever the workers. A
# forked worker copies every page of the parent it writes to, and R's
# allocator spreads the objects of a routine call over the heap: measured,
# a worker writes 2 to 3 pages a pair, and never fewer than the chunk
# faulted in here (so the caller counts at least 2.5 faults a routine
# call). Where copies queue (some virtual machines), workers copying at
# once slow each other down.
workers_pay <- function(workers, took, faults, left) {
  if (left * took < 1 / 3) return(FALSE)
  if (workers$engine != "forked") return(TRUE)
  # Measuring the cost of a page copy forks the session three times (up to
  # a second where copies are dear): not worth it for a few seconds of work.
  if (is.null(calls$cow) && left * took < 3) return(FALSE)
  cow <- cow_cost()
  if (is.na(faults) || anyNA(cow)) return(TRUE)
  count <- min(workers$cores, left)
  copies <- 2 * faults * cow[[1L]] * (1 + cow[[2L]] * (count - 1))
  left * (took + copies) / count + 0.05 * count < 0.8 * left * took
}

# Evaluates one chunk in whatever process it lands in, leaving that
# process's random-number state as it was. (Its argument names differ from
# those of the apply functions it is passed to.)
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

# Cluster workers take the chunks as they become free (load balancing), in
# rounds of several chunks per worker; the display moves after each round.
# An interrupted call leaves the workers to finish the chunk in hand, and
# its results waiting on the connections: every result carries a token of
# its call, so that a later call refuses results that are not its own.
run_cluster <- function(chunks, fun, args, workers, weights, tick) {
  parts <- vector("list", length(chunks))
  calls$cluster <- calls$cluster + 1
  token <- sprintf("%d-%.0f-%.0f", Sys.getpid(), as.numeric(Sys.time()) * 1e6, calls$cluster)
  round <- max(4L * workers$count, ceiling(length(chunks) / 20))
  done <- 0
  for (wave in split(seq_along(chunks), ceiling(seq_along(chunks) / round))) {
    got <- tryCatch(
      parallel::clusterApplyLB(workers$cl, chunks[wave], cluster_job,
                               chunk_fun = fun, chunk_args = args, token = token),
      error = function(e) {
        stop("the cluster failed: ", conditionMessage(e), " (a cluster whose ",
             "call was interrupted must be made anew)", call. = FALSE)
      })
    if (!all(vapply(got, function(g) identical(g$token, token), TRUE))) {
      stop("the cluster sent results of an earlier call that was interrupted: ",
           "stop it with parallel::stopCluster() and make a new one", call. = FALSE)
    }
    parts[wave] <- lapply(got, `[[`, "value")
    done <- done + sum(weights[wave])
    tick(done)
  }
  parts
}

calls <- new.env(parent = emptyenv())
calls$cluster <- 0

cluster_job <- function(chunk, chunk_fun, chunk_args, token) {
  list(token = token, value = chunk_call(chunk, chunk_fun, chunk_args))
}

# Forked workers are started once per call; each claims the next chunk no
# other worker has claimed (a directory made per chunk: making it succeeds
# for one process only), so fast and slow workers finish together. A fork
# pays for copying the pages of the parent's heap that it writes to, so one
# fork per worker beats one per chunk. Each worker appends the weight of
# every chunk it finishes to a file of its own, which the parent reads to
# move the progress display while it waits. The workers are stopped and
# reaped however the call ends, an interrupt included.
run_forked <- function(chunks, fun, args, workers, weights, tick) {
  cores <- min(workers$cores, length(chunks))
  if (cores < 2L) return(run_serial(chunks, fun, args, workers, weights, tick))
  claims <- tempfile("velmora-claims-")
  dir.create(claims)
  logs <- file.path(claims, paste0("done-", seq_len(cores)))
  file.create(logs)
  jobs <- list()
  waiting <- logical()
  on.exit({
    if (any(waiting)) {
      tools::pskill(vapply(jobs[waiting], `[[`, 0L, "pid"), tools::SIGKILL)
      suppressWarnings(parallel::mccollect(jobs[waiting], wait = TRUE))
    }
    unlink(claims, recursive = TRUE)
  })
  for (w in seq_len(cores)) {
    jobs[[w]] <- parallel::mcparallel(forked_worker(chunks, fun, args, weights, claims, logs[w]),
                                      silent = TRUE)
    waiting[w] <- TRUE
  }
  pids <- vapply(jobs, `[[`, 0L, "pid")
  parts <- vector("list", length(chunks))
  finished <- logical(length(chunks))
  while (any(waiting)) {
    # (A worker that died is reported below, with the reason.)
    got <- suppressWarnings(parallel::mccollect(jobs[waiting], wait = FALSE, timeout = 0.2))
    for (pid in names(got)) {
      waiting[match(as.integer(pid), pids)] <- FALSE
      res <- got[[pid]]
      if (!is.list(res) || inherits(res, "try-error") || is.null(res$done)) {
        stop("a forked worker failed: ",
             if (inherits(res, "try-error")) conditionMessage(attr(res, "condition")) else
               "it ended without a result", call. = FALSE)
      }
      parts[res$done] <- res$out
      finished[res$done] <- TRUE
    }
    tick(sum(vapply(logs, function(f) sum(scan(f, quiet = TRUE)), 0)))
  }
  if (!all(finished)) stop("a forked worker failed: chunks were left undone", call. = FALSE)
  parts
}

# What a forked process pays to copy a page it writes for the first time:
# c(alone, shared), the seconds a page for one process writing 1024 pages
# alone and the fraction of that a second process writing at the same time
# adds (0 when copies run in parallel, 1 when they queue). Measured once a
# session; NA where it cannot be.
cow_cost <- function() {
  if (is.null(calls$cow)) {
    pages <- rep(as.raw(1L), 1024L * 4096L)
    probe <- function(k) {
      jobs <- lapply(seq_len(k), function(i) parallel::mcparallel({
        at <- seq.int(1L, length(pages), by = 4096L)
        start <- proc.time()[["elapsed"]]
        pages[at] <- as.raw(2L)
        (proc.time()[["elapsed"]] - start) / length(at)
      }, silent = TRUE))
      got <- unlist(parallel::mccollect(jobs, wait = TRUE))
      if (is.numeric(got) && length(got) == k) mean(got) else NA_real_
    }
    alone <- probe(1L)
    shared <- probe(2L)
    calls$cow <- c(alone, min(1, max(0, shared / alone - 1)))
  }
  calls$cow
}

# Minor page faults of this process so far (NA without /proc).
page_faults <- function() {
  stat <- tryCatch(readLines("/proc/self/stat", warn = FALSE), error = function(e) "",
                   warning = function(w) "")
  fields <- strsplit(sub("^.*\\) ", "", stat[1L]), " ", fixed = TRUE)[[1L]]
  suppressWarnings(as.numeric(fields[8L]))
}

forked_worker <- function(chunks, fun, args, weights, claims, log) {
  done <- integer()
  out <- list()
  for (k in seq_along(chunks)) {
    if (!dir.create(file.path(claims, k), showWarnings = FALSE)) next
    out[[length(out) + 1L]] <- chunk_call(chunks[[k]], fun, args)
    done[length(done) + 1L] <- k
    cat(weights[[k]], "\n", file = log, append = TRUE)
  }
  list(done = done, out = out)
}

# Chunks as futures of the session's plan (future.apply), in chunk order.
# Progress is signalled through progressr when it is installed: shown with
# the user's progressr handlers when `progress` is TRUE, and whenever the
# user has made them global.
run_future <- function(chunks, fun, args, workers, weights, progress) {
  # About four futures a worker, so that an interrupted batch leaves each
  # worker a quarter of its share to finish; a job scheduler gets one job
  # a worker.
  scheduling <- if (inherits(future::plan(), "batchtools")) 1 else 4
  run <- function(step) {
    future.apply::future_mapply(
      future_job, chunks, weights,
      MoreArgs = list(chunk_fun = fun, chunk_args = args, step = step),
      SIMPLIFY = FALSE, USE.NAMES = FALSE, future.packages = "velmora",
      future.scheduling = scheduling)
  }
  if (!requireNamespace("progressr", quietly = TRUE)) return(run(NULL))
  if (progress) {
    progressr::with_progress(run(progressr::progressor(steps = sum(weights))), enable = TRUE)
  } else {
    run(progressr::progressor(steps = sum(weights)))
  }
}

future_job <- function(chunk, weight, chunk_fun, chunk_args, step) {
  out <- chunk_call(chunk, chunk_fun, chunk_args)
  if (!is.null(step)) step(amount = weight)
  out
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
