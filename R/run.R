# Running many pairs: the loops over the two routines, one chunker for every
# caller and three thin engines behind it (this process, a cluster's
# workers, futures). The package's own workers are a socket cluster kept
# for the session.

#' Alignment over several processes
#'
#' [align_edit()], [align_local()], [edit_matrix()] and [edit_match()] cut
#' their pairs into chunks and can run the chunks over several processes.
#' The results are the same, row for row and in input order, whichever way
#' a batch runs.
#'
#' @section Choosing the workers:
#' \describe{
#'   \item{`cores = k`}{`k` worker processes of the package (a socket
#'     cluster, [parallel::makePSOCKcluster()], on every platform). They
#'     start at the first call that needs them (about a second), serve
#'     every later call of the session and end with it; a worker that died
#'     is replaced at the next call. `cores` is capped at the number of
#'     cores of the machine, read once a session when workers are first
#'     asked for, and while the environment variable
#'     `_R_CHECK_LIMIT_CORES_` is set (as `R CMD check --as-cran` does) more
#'     than 2 is an error, or a warning and 2 when it is `"warn"`, as in the
#'     parallel package.}
#'   \item{`cl = cluster`}{the workers of a cluster from
#'     [parallel::makeCluster()], which may live on other machines. Each
#'     worker needs velmora installed where its library path finds it.}
#'   \item{`future = TRUE`}{futures of the plan set with [future::plan()]
#'     (the future.apply package must be installed): `plan(multisession)`
#'     on this machine, `plan(cluster, workers = hosts)` on others, or a
#'     job scheduler through future.batchtools. No random numbers are drawn,
#'     so futures raise no RNG warnings. Progress is signalled through the
#'     progressr package: `progress = TRUE` shows it with your progressr
#'     handlers, and `progressr::handlers(global = TRUE)` shows it always.}
#' }
#' A batch goes to workers only when its estimated time in this process is
#' above what feeding them costs (0.1 seconds for the package's running
#' workers, 2 seconds when they still have to start, 0.5 seconds for a
#' cluster, 2 seconds for futures); smaller batches run here, so that asking
#' for workers never makes a call much slower. A socket cluster made with
#' `options(socketOptions = "no-delay")` in the session and in its workers
#' (`rscript_args = c("-e", shQuote("options(socketOptions = 'no-delay')"))`
#' in [parallel::makePSOCKcluster()]), as the package's own are, answers
#' without the tens of milliseconds a message can otherwise wait. `options(velmora.worker_seconds = s)` sets
#' that threshold to `s` seconds for every kind of worker; 0 sends every
#' batch to the workers. What travels is compact: the strings of a chunk as
#' one block of bytes, the results as columns.
#'
#' @section A batch on a Slurm cluster:
#' With the future.batchtools package, each future becomes a job of the
#' scheduler. Write a batchtools template for your site (future.batchtools
#' ships examples, such as `slurm.tmpl`), then:
#' ```
#' library(future)
#' plan(future.batchtools::batchtools_slurm,
#'      template = "slurm.tmpl",
#'      resources = list(ntasks = 1, mem = "1G", time = "00:10:00"))
#' x <- align_local(reads, reference, future = TRUE)
#' ```
#' The jobs need velmora installed in a library their R finds. Under a
#' batchtools plan the chunks are spread over about as many jobs as the plan
#' has workers (100 by default for `batchtools_slurm`; set `workers =` in
#' `plan()`) and results are read back as the jobs end. Every plan gets
#' one future a worker.
#'
#' @section Interrupts and failures:
#' An interrupt (Ctrl-C) or an error stops the batch. The package's own
#' workers are then ended and new ones start at the next call that needs
#' them. Cluster workers finish the chunk in hand; a cluster that has been
#' interrupted is refused by later calls until it is made anew (its
#' connections still hold the interrupted results). A worker that dies
#' during a call (killed, out of memory) ends the call with an error that
#' says so; no partial result is returned.
#'
#' A `future` plan can be left hung by an interrupt: the future framework
#' may still wait for the interrupted futures, so that the next call (of
#' velmora or anything else using the plan) blocks. Reset the plan, which
#' ends its workers, and set it again:
#' ```
#' future::plan(future::sequential)
#' future::plan(future::multisession, workers = 8)
#' ```
#'
#' @section Progress:
#' With `progress = TRUE` a bar shows within a second of the start of a
#' call expected to take more than half a second. A display that fails is
#' dropped; the work goes on.
#'
#' @section The random-number state:
#' The routines run in Rcpp's RNG scope, which reads and writes
#' `.Random.seed` on every call, and creates it in a session that has none.
#' The vectorised functions leave the state as they found it, in the
#' session and in every worker, on every path, errors and interrupts
#' included: an absent seed stays absent, an existing seed and RNG kind
#' unchanged. While their loops run, a generator with a small state is
#' selected, since copying the default generator's 626 integers in and out
#' costs about as much as aligning a short pair.
#'
#' @name velmora-workers
NULL

# ---- workers -----------------------------------------------------------------

# How work is spread: list(engine, cl, count), engine one of "serial",
# "pool" (the package's workers), "cluster" and "future"; count the number
# of workers. Nothing here starts a process or probes the machine, unless
# cores above 1 are asked for (then the core count, once a session).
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
    # (The plan's number of workers is asked only for a batch that goes to it.)
    return(list(engine = "future", cl = NULL, count = NA_integer_))
  }
  if (!is.null(cl)) {
    # Its workers are fed through their connections (run_cluster()).
    if (!inherits(cl, "cluster") ||
        !all(vapply(cl, function(node) inherits(node$con, "connection"), TRUE))) {
      stop("'cl' must be a cluster from the parallel package (PSOCK or FORK), or NULL",
           call. = FALSE)
    }
    if (cores > 1L) stop("give either 'cores' or 'cl', not both", call. = FALSE)
    return(list(engine = "cluster", cl = cl, count = length(cl)))
  }
  if (cores == 1L) return(serial)
  cores <- limit_cores(cores)
  if (cores == 1L) return(serial)
  list(engine = "pool", cl = NULL, count = cores)
}

serial <- list(engine = "serial", cl = NULL, count = 1L)

# Processes are capped at the machine's core count. Under R CMD check with
# _R_CHECK_LIMIT_CORES_ set (to anything but "false"), more than two are an
# error, or a warning and two when it is "warn".
limit_cores <- function(cores) {
  check <- tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_", ""))
  if (cores > 2L && nzchar(check) && check != "false") {
    msg <- sprintf("'cores' = %d: at most 2 processes while _R_CHECK_LIMIT_CORES_ is set",
                   cores)
    if (check != "warn") stop(msg, call. = FALSE)
    warning(msg, call. = FALSE)
    cores <- 2L
  }
  if (is.null(pool$machine)) pool$machine <- parallel::detectCores()
  if (!is.na(pool$machine)) cores <- min(cores, as.integer(pool$machine))
  max(cores, 1L)
}

# The package's workers: a socket cluster and its processes' ids, kept for
# the session and ended with it.
pool <- new.env(parent = emptyenv())

pool_get <- function(k) {
  if (!is.null(pool$cl) && length(pool$cl) >= k && all(pool_alive())) {
    return(pool$cl[seq_len(k)])
  }
  pool_stop()
  if (is.null(pool$finalizer)) {
    reg.finalizer(pool, function(e) pool_stop(), onexit = TRUE)
    pool$finalizer <- TRUE
  }
  # Without TCP_NODELAY on both ends each small message can wait for a
  # delayed acknowledgement (40 ms on Linux).
  old <- options(socketOptions = "no-delay")
  on.exit(options(old))
  quick <- c("-e", shQuote("options(socketOptions = 'no-delay')"))
  cl <- parallel::makePSOCKcluster(k, useXDR = FALSE, rscript_args = quick)
  pool$cl <- cl
  # (A function of the global environment: one of this namespace could not
  # be read before the workers find the package.)
  setup <- function(lib) {
    .libPaths(lib)
    loadNamespace("velmora")
    Sys.getpid()
  }
  environment(setup) <- globalenv()
  pool$pids <- unlist(parallel::clusterCall(cl, setup, .libPaths()))
  cl
}

# Whether each worker process still runs (where that can be asked): a
# killed worker can linger as a zombie, which still takes signals.
pool_alive <- function() {
  if (.Platform$OS.type != "unix") return(rep(TRUE, length(pool$pids)))
  vapply(pool$pids, function(pid) {
    stat <- file.path("/proc", pid, "stat")
    if (!file.exists("/proc/self/stat")) return(tools::pskill(pid, 0L))
    state <- tryCatch(readLines(stat, warn = FALSE), error = function(e) "")
    grepl("^[0-9]+ \\(.*\\) [^ZX]", state[1L])
  }, TRUE)
}

# Ends the package's workers at once, busy or not.
pool_stop <- function() {
  if (is.null(pool$cl)) return(invisible())
  tools::pskill(pool$pids, tools::SIGKILL)
  for (node in pool$cl) try(close(node$con), silent = TRUE)
  pool$cl <- NULL
  pool$pids <- NULL
  invisible()
}

# Estimated seconds of work in this process below which a batch is not
# sent to workers. Measured on a loaded 8-core machine: a round trip to a
# running worker of the package costs milliseconds, to a cluster made
# without TCP_NODELAY tens of them, starting the package's workers a second
# or two, and a round of multisession futures about a second.
worker_seconds <- function(workers) {
  given <- getOption("velmora.worker_seconds")
  if (!is.null(given)) {
    if (!is.numeric(given) || length(given) != 1L || is.na(given) || given < 0) {
      stop("getOption(\"velmora.worker_seconds\") must be one number from 0", call. = FALSE)
    }
    return(given)
  }
  switch(workers$engine,
         pool = if (is.null(pool$cl) || length(pool$cl) < workers$count) 2 else 0.1,
         cluster = 0.5,
         future = 2)
}

# ---- the chunker -------------------------------------------------------------------

# Estimated microseconds of each pair through the routine (this machine's
# kind, a pair of reads: edit about 4, local about 11).
pair_cost <- function(kind, a, b) {
  la <- nchar(a, "bytes")
  lb <- nchar(b, "bytes")
  if (kind == "local") 3 + (la + 1) * (lb + 1) * 3.5e-4 else 3 + (la + lb) * 0.005
}

# The one way pairs reach the routines. `a` and `b`: character vectors of
# the same length without NA; `kind`: "edit" or "local" (every column of
# the routine) or "dist" (edit distances, NA above args$cap; with `group`,
# the nearest-entry walk of nearest_loop()). Returns the columns, one
# element per pair, in order.
run_pairs <- function(kind, a, b, args, workers, progress, group = NULL) {
  n <- length(a)
  if (n == 0L) return(chunk_run(kind, a, b, args, group))
  if (workers$engine == "serial" && !progress) return(chunk_run(kind, a, b, args, group))
  cost <- cumsum(pair_cost(kind, a, b))
  total <- cost[n] / 1e6
  if (workers$engine != "serial" && total < worker_seconds(workers)) workers <- serial
  if (workers$engine == "serial" && (!progress || total < 0.5)) {
    return(chunk_run(kind, a, b, args, group))
  }
  if (is.na(workers$count)) workers$count <- as.integer(future::nbrOfWorkers())
  # Chunks of at most a tenth of a second, and two or more a worker, so
  # that workers of different speeds finish together and progress moves.
  count <- min(n, max(2 * workers$count, ceiling(total / 0.1)))
  cut <- unique(c(0L, findInterval(cost[n] * seq_len(count) / count, cost)))
  cut[length(cut)] <- n
  from <- cut[-length(cut)] + 1L
  to <- cut[-1L]
  tick <- progress_meter(progress && total >= 0.5, diff(c(0, cost[to])), environment())
  parts <- if (workers$engine == "serial") {
    out <- vector("list", length(from))
    for (k in seq_along(from)) {
      s <- from[k]:to[k]
      out[[k]] <- chunk_run(kind, a[s], b[s], args, group[s])
      tick(k)
    }
    out
  } else {
    # Made as they are sent, so that the package's workers never hold every
    # chunk's bytes in this process at once.
    job <- function(k) {
      s <- from[k]:to[k]
      bytes <- c(writeBin(a[s], raw(), useBytes = TRUE), writeBin(b[s], raw(), useBytes = TRUE))
      list(kind = kind, bytes = bytes,
           m = length(s), args = args, group = group[s])
    }
    lapply(spread(job, length(from), remote_chunk, workers, tick, progress), unserialize)
  }
  cols <- parts[[1L]]
  if (length(parts) > 1L) {
    for (name in names(cols)) {
      cols[[name]] <- unlist(lapply(parts, `[[`, name), use.names = FALSE)
    }
  }
  cols
}

# A chunk in a worker: the strings from their block of bytes (NUL
# terminated, written as they are, whatever their encoding mark), the
# result as one block too: read from a connection, a block arrives at once,
# where its strings would be read one by one.
remote_chunk <- function(kind, bytes, m, args, group) {
  s <- readBin(bytes, "character", 2L * m)
  serialize(chunk_run(kind, s[seq_len(m)], s[m + seq_len(m)], args, group), NULL, xdr = FALSE)
}

# The pairs through the routine, with a small-state generator selected
# while the loop runs and the random-number state restored however it ends.
chunk_run <- function(kind, a, b, args, group = NULL) {
  if (length(a)) {
    # (The switch costs about as much as a few pairs save.)
    state <- rng_enter(switch = length(a) >= 8L)
    on.exit(rng_leave(state))
  }
  switch(kind,
         edit = edit_loop(a, b, args$max_dist, args$cigar),
         local = local_loop(a, b, args$params, args$cigar),
         dist = if (is.null(group)) dist_loop(a, b, args$cap) else
           nearest_loop(a, b, group, args$cap, args$floor))
}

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

# A function tick(k) that marks chunk k done (`weights`: the chunks'
# seconds of work) and moves the progress display. Nothing a display does
# can fail the call: a display that errors is dropped and the work goes on.
# The bar ends with `envir`.
progress_meter <- function(show, weights, envir) {
  if (!show) return(function(k) invisible())
  # Shown at once (cli waits two seconds by default): the call is known to
  # be long, and starting workers can take a second or two.
  bar <- tryCatch({
    id <- cli::cli_progress_bar("Aligning pairs", total = sum(weights), clear = TRUE,
                                auto_terminate = FALSE, .envir = envir)
    cli::cli_progress_update(set = 0, id = id, force = TRUE, .envir = envir)
    id
  }, error = function(e) NULL)
  done <- logical(length(weights))
  function(k) {
    if (is.null(bar) || all(done[k])) return(invisible())
    done[k] <<- TRUE
    tryCatch(cli::cli_progress_update(set = sum(weights[done]), id = bar, .envir = envir),
             error = function(e) bar <<- NULL)
    invisible()
  }
}

# ---- engines -----------------------------------------------------------------------

# do.call(fun, job(k)) for k in 1..count over the workers, results in job
# order; tick(k) once job k is done.
spread <- function(job, count, fun, workers, tick, progress) {
  if (workers$engine == "future") {
    return(run_future(lapply(seq_len(count), job), fun, workers, tick, progress))
  }
  if (workers$engine == "cluster") return(run_cluster(workers$cl, job, count, fun, tick))
  cl <- pool_get(workers$count)
  done <- FALSE
  on.exit(if (!done) pool_stop())
  out <- run_cluster(cl, job, count, fun, tick, own = TRUE)
  done <- TRUE
  out
}

# Cluster workers speak the socket protocol of the parallel package (a list
# of type "EXEC" in, one of type "VALUE" out, each serialised on the node's
# connection): each free worker gets the next job as soon as it is made,
# and the display moves after every job. An interrupted call leaves a
# user's workers to finish the job in hand and its result waiting on the
# connection: every job is tagged with a token of its call, so that a later
# call refuses results that are not its own.
run_cluster <- function(cl, job, count, fun, tick, own = FALSE) {
  pool$calls <- if (is.null(pool$calls)) 1 else pool$calls + 1
  token <- sprintf("%d-%.0f-%.0f", Sys.getpid(), as.numeric(Sys.time()) * 1e6, pool$calls)
  out <- vector("list", count)
  holds <- integer(length(cl))
  failed <- function(msg) {
    if (!own) {
      stop("the cluster failed: ", msg, " (a cluster whose call was interrupted must be ",
           "made anew)", call. = FALSE)
    }
    ended <- !all(pool_alive()) || grepl("from connection|to connection", msg)
    stop("a worker of the package failed: ", msg, if (ended)
      " (a worker process ended: killed, or out of memory?)",
      "; new workers start at the next call", call. = FALSE)
  }
  send <- function(w, k) {
    msg <- list(type = "EXEC", data = list(fun = fun, args = job(k), return = TRUE,
                                           tag = list(token, k)))
    tryCatch(serialize(msg, cl[[w]]$con, xdr = FALSE),
             error = function(e) failed(conditionMessage(e)))
    holds[w] <<- k
  }
  for (w in seq_len(min(count, length(cl)))) send(w, w)
  nxt <- length(cl) + 1L
  while (any(holds > 0L)) {
    busy <- which(holds > 0L)
    for (w in busy[socketSelect(lapply(cl[busy], `[[`, "con"))]) {
      got <- tryCatch(unserialize(cl[[w]]$con), error = function(e) failed(conditionMessage(e)))
      if (!identical(got$tag[[1L]], token)) {
        stop("the cluster sent results of an earlier call that was interrupted: ",
             "stop it with parallel::stopCluster() and make a new one", call. = FALSE)
      }
      if (!isTRUE(got$success)) failed(paste("a worker's error:", as.character(got$value)))
      out[[got$tag[[2L]]]] <- got$value
      tick(got$tag[[2L]])
      holds[w] <- 0L
      if (nxt <= count) {
        send(w, nxt)
        nxt <- nxt + 1L
      }
    }
  }
  out
}

# Jobs as futures of the session's plan (future.apply), in job order.
# Progress is signalled through progressr when it is installed: shown with
# the user's progressr handlers when `progress` is TRUE, and whenever the
# user has made them global.
run_future <- function(jobs, fun, workers, tick, progress) {
  # One future a worker: a future costs tenths of a second.
  run <- function(step) {
    future.apply::future_lapply(
      jobs, future_job, job_fun = fun, step = step, future.packages = "velmora",
      future.scheduling = 1)
  }
  if (!requireNamespace("progressr", quietly = TRUE)) return(run(NULL))
  if (progress) {
    progressr::with_progress(run(progressr::progressor(steps = length(jobs))), enable = TRUE)
  } else {
    run(progressr::progressor(steps = length(jobs)))
  }
}

future_job <- function(job, job_fun, step) {
  out <- do.call(job_fun, job)
  if (!is.null(step)) step()
  out
}

# ---- the loops -------------------------------------------------------------------

# The edit routine over the pairs: its columns in its order. The fields are
# copied one by one on purpose: a loop over the fields of each result costs
# several times the R layer's whole share of a pair. max_dist has been
# checked, so the routine never answers with its error list.
edit_loop <- function(a, b, smax, cigar) {
  n <- length(a)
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

# The local routine over the pairs; coordinates stay 0-based here.
local_loop <- function(a, b, params, cigar) {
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

# Edit distances, NA above cap.
dist_loop <- function(a, b, cap) {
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

# ---- the batch of align_edit() and align_local() ----------------------------------

run_batch <- function(kind, pairs, params, cigar, workers, progress) {
  n <- pairs$n
  a <- rep_len(pairs$a, n)
  b <- rep_len(pairs$b, n)
  todo <- which(!is.na(a) & !is.na(b))
  args <- if (kind == "edit") list(max_dist = params$max_dist, cigar = cigar) else
    list(params = params, cigar = cigar)
  if (length(todo) == n) {
    cols <- run_pairs(kind, a, b, args, workers, progress)
  } else {
    got <- run_pairs(kind, a[todo], b[todo], args, workers, progress)
    cols <- lapply(got, function(x) {
      out <- rep(x[NA_integer_], n)
      out[todo] <- x
      out
    })
  }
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
  new_alignments(kind, cols, params, pairs$a, pairs$b)
}

# Edit distances of the pairs (a[k], b[k]), NA above cap: the way
# edit_matrix() and edit_match() reach the routine. With `group` (the query
# of each pair) and `floor`, the nearest-entry walk (nearest_loop()).
pair_distances <- function(a, b, cap, workers, progress, group = NULL, floor = 0L) {
  run_pairs("dist", a, b, list(cap = cap, floor = floor), workers, progress, group)$dist
}

# ---- work shared by many jobs ----------------------------------------------------

# fun(job, shared) for each element of `jobs`, results in job order.
# `shared`: a list of what every job needs (references, tables, indexes),
# which goes to each worker once a call; `jobs`: small lists (indices,
# coordinates); `weight`: each job's relative cost (NULL: equal). Workers are
# used only where measurement shows they pay.
spread_work <- function(fun, jobs, shared, workers, progress, weight = NULL) {
  lapply(jobs, fun, shared)
}

# Local alignments of the pairs (a[ia[k]], b[ib[k]]), pairs past the
# routine's cell limit solved in windows: align_local()'s columns (1-based,
# without `a` and `b`), one element per pair. `a` and `b` are tables of
# strings without NA; a string that many pairs share travels once.
local_table <- function(a, b, ia, ib, params, cigar, workers, progress) {
  pairs <- list(a = a[ia], b = b[ib], n = length(ia))
  x <- solve_in_windows(run_batch("local", pairs, params, cigar, workers, progress),
                        pairs, params, cigar, workers, progress)
  x <- unclass(x)
  x[setdiff(names(x), c("a", "b"))]
}
