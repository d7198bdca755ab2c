# Work spread over processes: the same result as a serial run on every
# engine, the random-number state left alone, progress displays that cannot
# lose a result, limits on the number of processes, failing workers and
# interrupts. At most two worker processes in any test.

# Small, uneven pairs with NA in both inputs; small chunks and no least size
# of a worker's share, so that several rounds of chunks run on two workers.
worker_inputs <- function() {
  withr::local_seed(42)
  draw <- function(k) vapply(seq_len(k), function(i) {
    paste(sample(c("A", "C", "G", "T"), sample(0:40, 1), TRUE), collapse = "")
  }, "")
  a <- draw(257)
  b <- draw(257)
  a[c(5, 100)] <- NA
  b[200] <- NA
  list(a = a, b = b)
}

local_small_chunks <- function(envir = parent.frame()) {
  withr::local_options(velmora.chunk_size = 16L, velmora.worker_bytes = 0,
                       velmora.worker_check = FALSE, .local_envir = envir)
}

# Both functions on `x` through the workers made by `engine`, each beside
# its serial result.
expect_serial_result <- function(x, ...) {
  expect_identical(align_edit(x$a, x$b, max_dist = 20, ...), align_edit(x$a, x$b, max_dist = 20))
  expect_identical(align_local(x$a, x$b[1], ...), align_local(x$a, x$b[1]))
}

test_that("forked workers, a socket cluster and future plans give the serial result", {
  skip_on_cran()
  skip_on_os("windows")
  local_small_chunks()
  x <- worker_inputs()
  expect_serial_result(x, cores = 2)

  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  # The workers must find the package where this session found it.
  parallel::clusterCall(cl, .libPaths, .libPaths())
  expect_serial_result(x, cl = cl)

  skip_if_not_installed("future.apply")
  skip_if_not_installed("future.batchtools")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  expect_serial_result(x, future = TRUE)
  future::plan(future.batchtools::batchtools_local)
  expect_serial_result(x, future = TRUE)
})

test_that("run_chunks returns every chunk's result in chunk order", {
  skip_on_cran()
  skip_on_os("windows")
  withr::local_options(velmora.worker_check = FALSE)
  # Uneven chunks, an empty one among them, so that a result landing in the
  # wrong slot shows.
  chunks <- list(list(a = c("ab", "x"), b = c("b", "y")), list(a = character(), b = character()),
                 list(a = "kitten", b = "sitting"), list(a = c("", "q", "abc"), b = c("", "", "abd")))
  args <- list(params = list(max_dist = 5L), cigar = TRUE)
  want <- lapply(chunks, function(ch) {
    r <- lapply(seq_along(ch$a), function(i) align_one(ch$a[i], ch$b[i], 5L, TRUE))
    list(score = vapply(r, `[[`, 0L, "score"), cigar = vapply(r, `[[`, "", "cigar"))
  })
  run <- function(workers) {
    lapply(velmora:::run_chunks(chunks, velmora:::edit_chunk, args, workers),
           `[`, c("score", "cigar"))
  }
  expect_identical(run(velmora:::check_workers(1, NULL)), want)
  expect_identical(run(velmora:::check_workers(2, NULL)), want)
  expect_identical(velmora:::run_chunks(list(), velmora:::edit_chunk, args,
                                        velmora:::check_workers(2, NULL)), list())
})

test_that("the random-number state is left as it was on every engine", {
  skip_on_cran()
  skip_without_child_processes()
  # A fresh process: no .Random.seed until something makes one.
  out <- run_child_r(c(
    "library(velmora)",
    "options(velmora.chunk_size = 8L, velmora.worker_bytes = 0, velmora.worker_check = FALSE)",
    "a <- c('ACGTACGT', 'GATTACA', NA, 'TTGACCA', 'ACG', '')",
    "b <- c('ACGACGT', 'GATACA', 'A', 'GGACA', 'TTT', 'A')",
    "a <- rep(a, 6); b <- rep(b, 6)",
    "cl <- parallel::makePSOCKcluster(2)",
    "future::plan(future::multisession, workers = 2)",
    "engines <- list(serial = list(), forked = list(cores = 2), cluster = list(cl = cl),",
    "                future = list(future = TRUE))",
    "warned <- character()",
    "state <- function() if (exists('.Random.seed')) .Random.seed",
    "res <- list()",
    "for (e in names(engines)) for (f in c('align_edit', 'align_local')) {",
    "  if (exists('.Random.seed')) rm(.Random.seed)",
    "  withCallingHandlers(do.call(f, c(list(a, b), engines[[e]])),",
    "    warning = function(w) warned <<- c(warned, conditionMessage(w)))",
    "  absent <- !exists('.Random.seed')",
    "  set.seed(7); before <- .Random.seed",
    "  do.call(f, c(list(a, b), engines[[e]]))",
    "  res[[paste(e, f)]] <- c(absent = absent, same = identical(before, state()))",
    "}",
    "parallel::stopCluster(cl); future::plan(future::sequential)",
    "saveRDS(list(res = res, warned = warned), Sys.getenv('VELMORA_CHILD_OUT'))"
  ), timeout = 300)
  expect_identical(out$status, 0L, info = out$output)
  for (case in names(out$value$res)) {
    expect_identical(out$value$res[[case]], c(absent = TRUE, same = TRUE), info = case)
  }
  expect_length(out$value$res, 8L)
  expect_identical(out$value$warned, character())
})

test_that("a progress display never loses the result", {
  skip_on_cran()
  skip_on_os("windows")
  # Moving a bar to its end twice, or back, once made cli drop the bar and
  # the next update fail the whole call.
  tick <- velmora:::progress_meter(TRUE, c(1, 2), environment())
  expect_silent({
    tick(3)
    tick(3)
    tick(1)
  })
  # The user's view: forked workers finishing close together while the bar
  # is shown.
  withr::local_options(cli.progress_show_after = 0, velmora.worker_bytes = 0,
                       velmora.worker_check = FALSE)
  a <- rep(c("ACGT", "GATTACA", ""), 1e4)
  expect_identical(suppressMessages(align_local(a, a[1], cores = 2, progress = TRUE)),
                   align_local(a, a[1]))
})

test_that("the number of forked processes is capped, and limited under R CMD check", {
  skip_on_os("windows")
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "")
  expect_lte(velmora:::check_workers(1e6, NULL)$cores, parallel::detectCores())
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "TRUE")
  expect_error(align_edit("a", "b", cores = 3), "at most 2 processes")
  expect_identical(velmora:::check_workers(2, NULL)$cores, 2L)
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "warn")
  expect_warning(w <- velmora:::check_workers(3, NULL), "at most 2 processes")
  expect_identical(w$cores, 2L)
})

test_that("workers are asked for in one way at a time", {
  skip_on_os("windows")
  cl <- structure(list(), class = c("SOCKcluster", "cluster"))
  bad <- list(
    list(list(cores = 2, cl = cl), "either 'cores' or 'cl'"),
    list(list(cl = cl, future = TRUE), "only one of 'cores', 'cl' and 'future"),
    list(list(cores = 2, future = TRUE), "only one of 'cores', 'cl' and 'future"),
    list(list(future = NA), "'future' must be TRUE or FALSE"),
    list(list(cl = list()), "'cl' must be a cluster")
  )
  for (case in bad) {
    expect_error(do.call(align_edit, c(list("a", "b"), case[[1]])), case[[2]])
  }
})

test_that("batches that workers cannot speed up run in the calling process", {
  skip_on_os("windows")
  withr::local_options(velmora.chunk_size = 16L)
  # Forking fails here, so a batch that forks shows.
  suppressMessages(trace("mcparallel", where = asNamespace("parallel"), print = FALSE,
                         tracer = quote(stop("forked"))))
  on.exit(suppressMessages(untrace("mcparallel", where = asNamespace("parallel"))), add = TRUE)
  x <- worker_inputs()
  want <- align_edit(x$a, x$b)
  # Too few bytes a worker; then enough bytes, but too little work.
  expect_identical(align_edit(x$a, x$b, cores = 2), want)
  withr::local_options(velmora.worker_bytes = 0)
  expect_identical(align_edit(x$a, x$b, cores = 2), want)
})

test_that("workers are used when the first chunk shows they pay", {
  forked <- velmora:::check_workers(2, NULL)
  cluster <- list(engine = "cluster", cores = 1L, count = 2L)
  forked8 <- list(engine = "forked", cores = 8L, count = 8L)
  calls <- velmora:::calls
  old <- calls$cow
  on.exit(calls$cow <- old, add = TRUE)
  # engine, seconds of the first chunk, its faults, chunks left, seconds a
  # page copy and how much copies queue, whether to use the workers
  cases <- list(
    list(cluster, 0.01, 100, 10, c(1e-6, 0), FALSE),  # a tenth of a second of work
    list(cluster, 0.1, 1e6, 10, c(1, 1), TRUE),       # copies do not matter
    list(forked, 0.1, 1e4, 10, c(1e-6, 0), TRUE),     # cheap copies
    list(forked, 0.1, 1e4, 10, c(30e-6, 0), FALSE),   # 0.6 s of copies a chunk
    list(forked8, 0.1, 1e4, 10, c(3e-6, 0), TRUE),    # 0.06 s of copies
    list(forked8, 0.1, 1e4, 10, c(3e-6, 1), FALSE),   # ... but they queue
    list(forked, 0.1, NA, 10, c(30e-6, 1), TRUE)      # faults not known
  )
  # Before the page cost is known, a second of work is not worth measuring it.
  calls$cow <- NULL
  expect_false(velmora:::workers_pay(forked, 0.1, 1e4, 10))
  expect_null(calls$cow)
  for (case in cases) {
    calls$cow <- case[[5]]
    expect_identical(velmora:::workers_pay(case[[1]], case[[2]], case[[3]], case[[4]]),
                     case[[6]], info = paste(case[2:5], collapse = " "))
  }
})

test_that("a forked worker that fails stops the call with a clear error", {
  skip_on_cran()
  skip_on_os("windows")
  withr::local_options(velmora.worker_check = FALSE)
  chunks <- list(1, 2, 3, 4)
  workers <- velmora:::check_workers(2, NULL)
  fails <- list(
    list(function(x) if (x == 3) stop("no good chunk") else x, "a forked worker failed: no good chunk"),
    list(function(x) if (x == 3) tools::pskill(Sys.getpid(), tools::SIGKILL) else x,
         "a forked worker failed: it ended without a result")
  )
  for (case in fails) {
    expect_error(velmora:::run_chunks(chunks, case[[1]], workers = workers), case[[2]], fixed = TRUE)
  }
})

# Starts `code` in a background Rscript; returns its pid.
start_child_r <- function(code, log) {
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  pidfile <- tempfile()
  cmd <- sprintf("R_LIBS=%s %s --vanilla %s > %s 2>&1 & echo $! > %s",
                 shQuote(paste(.libPaths(), collapse = ":")),
                 shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script),
                 shQuote(log), shQuote(pidfile))
  system2("bash", c("-c", shQuote(cmd)))
  as.integer(readLines(pidfile))
}

alive <- function(pids) pids[file.exists(file.path("/proc", pids))]

wait_until <- function(cond, seconds) {
  end <- Sys.time() + seconds
  while (!cond() && Sys.time() < end) Sys.sleep(0.1)
  cond()
}

test_that("an interrupt stops every worker and leaves no process behind", {
  skip_on_cran()
  skip_without_child_processes()
  skip_if(Sys.which("ps") == "" || !dir.exists("/proc"), "needs ps and /proc")
  skip_if_sanitized()
  skip_if_not_installed("future.apply")
  # A batch of minutes in small chunks. The script names its workers in
  # a file (forked workers are found as its children), then starts.
  pids_file <- tempfile()
  setup <- c(
    "library(velmora)",
    "options(velmora.chunk_size = 10L, velmora.worker_bytes = 0, velmora.worker_check = FALSE)",
    "a <- rep(strrep('ACGT', 1000), 4000); b <- strrep('AGCT', 1000)",
    sprintf("pids_file <- '%s'", pids_file))
  engines <- list(
    forked = c("writeLines('', pids_file)", "align_local(a, b, cores = 2)"),
    cluster = c("cl <- parallel::makePSOCKcluster(2)",
                "writeLines(as.character(unlist(parallel::clusterCall(cl, Sys.getpid))), pids_file)",
                "align_local(a, b, cl = cl)"),
    future = c("future::plan(future::multisession, workers = 2)",
               "f <- lapply(1:2, function(i) future::future({Sys.sleep(1); Sys.getpid()}))",
               "writeLines(as.character(unlist(future::value(f))), pids_file)",
               "align_local(a, b, future = TRUE)"))
  for (engine in names(engines)) {
    unlink(pids_file)
    log <- tempfile()
    pid <- start_child_r(c(setup, engines[[engine]]), log)
    expect_true(wait_until(function() file.exists(pids_file), 60), info = engine)
    Sys.sleep(1.5)
    workers <- as.integer(readLines(pids_file))
    workers <- workers[!is.na(workers)]
    kids <- suppressWarnings(system2("ps", c("-o", "pid=", "--ppid", pid), stdout = TRUE))
    workers <- unique(c(workers, as.integer(trimws(kids))))
    expect_gte(length(alive(workers)), 2L)
    tools::pskill(pid, tools::SIGINT)
    expect_true(wait_until(function() length(alive(pid)) == 0L, 30),
                info = paste(engine, "the interrupted session did not end"))
    expect_true(wait_until(function() length(alive(workers)) == 0L, 30),
                info = paste(engine, "workers left behind"))
    expect_match(paste(readLines(log), collapse = "\n"), "nterrupt|halted", info = engine)
    tools::pskill(alive(c(pid, workers)), tools::SIGKILL)
  }
})
