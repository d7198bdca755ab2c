# Work spread over processes: the same result as a serial run on every
# engine, no process started unless workers are asked for and pay, shared
# inputs sent once, the random-number state left alone, one progress
# display a call that cannot lose a result, limits on the number of
# processes, failing, killed and stopped workers, interrupts and forks. At
# most two worker processes in any test.

# Small, uneven pairs with NA in both inputs.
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

workers_of <- function(cores = 1, cl = NULL, future = FALSE) {
  velmora:::check_workers(cores, cl, future)
}

pool_pids <- function() vapply(velmora:::pool$nodes, `[[`, 0L, "pid")

# Both functions on `x` through the workers given in `...`, each beside its
# serial result, and work on shared inputs (spread_work(), local_table()
# with a pair cut into windows); every batch goes to the workers, in
# several chunks each.
expect_serial_result <- function(x, ...) {
  withr::local_options(velmora.worker_seconds = 0)
  expect_identical(align_edit(x$a, x$b, max_dist = 20, ...), align_edit(x$a, x$b, max_dist = 20))
  expect_identical(align_local(x$a, x$b[1], ...), align_local(x$a, x$b[1]))
  workers <- workers_of(...)
  jobs <- as.list(stats::setNames(seq_along(x$a), x$a))
  count <- function(job, shared) sum(nchar(shared$b, "bytes") > job)
  expect_identical(velmora:::spread_work(count, jobs, list(b = x$b), workers, FALSE),
                   lapply(jobs, count, list(b = x$b)))
  withr::local_options(velmora.window_cells = 4000)
  ref <- paste(rep(x$a[1:40], 5), collapse = "")
  args <- list(c(x$a[!is.na(x$a)], ""), c(ref, "ACGT"), c(1:60, 3), c(rep(1, 60), 2),
               list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L), TRUE)
  expect_identical(do.call(velmora:::local_table, c(args, list(workers, FALSE))),
                   do.call(velmora:::local_table, c(args, list(velmora:::serial, FALSE))))
}

test_that("the package's workers, a socket cluster and future plans give the serial result", {
  skip_if_quick()
  skip_on_cran()
  x <- worker_inputs()
  # Strings marked latin1 and as bytes travel as their bytes.
  x$a[7] <- iconv("caf\u00e9 cr\u00e8me", "UTF-8", "latin1")
  x$b[8] <- "\xff\xfeAC"
  Encoding(x$b[8]) <- "bytes"
  expect_serial_result(x, cores = 2)
  # The workers are kept: a second call uses the same processes.
  pids <- pool_pids()
  expect_serial_result(x, cores = 2)
  expect_identical(pool_pids(), pids)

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
  withr::local_options(future.cache.path = withr::local_tempdir())
  future::plan(future.batchtools::batchtools_local)
  expect_serial_result(x, future = TRUE)
})

test_that("a call that does not ask for workers starts and probes nothing", {
  skip_on_os("windows")
  # detectCores() starts a process on some platforms; the core count is
  # read once a session, when workers are first asked for.
  suppressMessages(trace("detectCores", where = asNamespace("parallel"), print = FALSE,
                         tracer = quote(stop("probed"))))
  on.exit(suppressMessages(untrace("detectCores", where = asNamespace("parallel"))), add = TRUE)
  expect_identical(align_edit("kitten", "sitting")$score, 3L)
  expect_identical(align_local("ACGT", "ACGT")$score, 8L)
  expect_identical(edit_match("Nwe York", state.name, max_dist = 2), 32L)
  expect_identical(edit_matrix(c("ab", "abc"))[1, 2], 1L)
})

test_that("work that costs more to ship than to do stays in the calling process", {
  skip_on_os("windows")
  suppressMessages(trace("pool_launch", where = asNamespace("velmora"), print = FALSE,
                         tracer = quote(stop("started"))))
  on.exit(suppressMessages(untrace("pool_launch", where = asNamespace("velmora"))), add = TRUE)
  velmora:::pool_stop()
  x <- worker_inputs()
  # Small calls: too little work left after the first measured pairs.
  expect_identical(align_edit(x$a, x$b, cores = 2), align_edit(x$a, x$b))
  expect_identical(align_local(x$a[1], x$b[1], cores = 2), align_local(x$a[1], x$b[1]))
  # A call of seconds whose shipping is measured (here: said) to cost more
  # than aligning.
  a <- rep(strrep("ACGT", 250), 2000)
  withr::local_options(velmora.ship_cost = 1.5)
  expect_identical(align_local(a, a[1], cores = 2)$score, rep(2000L, 2000))
})

test_that("a call shared by the session and the package's workers gives the serial result", {
  skip_if_quick()
  skip_on_cran()
  # Distinct pairs, so that a row put in another's place shows; chunks done
  # here, on the workers, and both (the last ones) when shipping is said to
  # be cheap.
  withr::local_seed(21)
  a <- vapply(1:1500, function(i) {
    paste(sample(c("A", "C", "G", "T"), sample(200:400, 1), TRUE), collapse = "")
  }, "")
  b <- substring(a, 5)
  want <- align_local(a, b)
  withr::with_options(list(velmora.worker_seconds = 0), align_edit("ACGT", "AGT", cores = 2))
  withr::local_options(velmora.ship_cost = 0)
  expect_identical(align_local(a, b, cores = 2), want)
  expect_identical(align_edit(a, b, max_dist = 10, cores = 2), align_edit(a, b, max_dist = 10))
})

test_that("a stall that makes shipping look dear pauses it, and it is measured again", {
  skip_if_quick()
  skip_on_cran()
  skip_on_os("windows")
  ratios <- velmora:::shipped_ratios
  on.exit(rm(list = ls(ratios), envir = ratios), add = TRUE)
  rm(list = ls(ratios), envir = ratios)
  withr::with_options(list(velmora.worker_seconds = 0), align_edit("ACGT", "AGT", cores = 2))
  # Seconds of local pairs of 1 kB; the first answer of the call (not a
  # late one of an earlier call) takes a quarter of a second more to read,
  # as a socket that drops and resends can make it.
  withr::local_seed(8)
  a <- vapply(1:12000, function(i) {
    paste(sample(c("A", "C", "G", "T"), 1000, TRUE), collapse = "")
  }, "")
  want <- align_local(a, a[1])
  seen <- new.env()
  seen$stall <- Inf
  seen$after <- 0L
  ns <- asNamespace("velmora")
  suppressMessages(trace("node_receive", where = ns, print = FALSE, exit = bquote({
    tag <- returnValue()$tag
    mine <- endsWith(tag[[1L]], paste0("-", velmora:::pool$calls))
    if (is.infinite(.(seen)$stall) && mine && tag[[2L]] > 0L) {
      Sys.sleep(0.25)
      assign("stall", velmora:::clock(), .(seen))
    }
  })))
  on.exit(suppressMessages(untrace("node_receive", where = ns)), add = TRUE)
  suppressMessages(trace("node_send", where = ns, print = FALSE, tracer = bquote({
    if (velmora:::clock() > .(seen)$stall) assign("after", .(seen)$after + 1L, .(seen))
  })))
  on.exit(suppressMessages(untrace("node_send", where = ns)), add = TRUE)
  expect_identical(align_local(a, a[1], cores = 2), want)
  expect_true(is.finite(seen$stall))
  expect_gt(seen$after, 0L)
})

test_that("a cluster's jobs go out only where the session's measured costs of jobs and shipping allow", {
  skip_if_quick()
  skip_on_cran()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, .libPaths, .libPaths())
  costs <- velmora:::job_costs
  on.exit(rm(list = ls(costs), envir = costs), add = TRUE)
  sent <- new.env()
  sent$jobs <- 0L
  suppressMessages(trace("node_send", where = asNamespace("velmora"), print = FALSE,
                         tracer = bquote(assign("jobs", .(sent)$jobs + 1L, .(sent)))))
  on.exit(suppressMessages(untrace("node_send", where = asNamespace("velmora"))), add = TRUE)
  # A call of a fifth of a second, whose shipping is said to be cheap.
  a <- rep(strrep("ACGT", 250), 2000)
  want <- align_local(a, a[1])
  withr::local_options(velmora.ship_cost = 0)
  # Earlier jobs of this session cost an hour each: nothing goes out,
  # however slow the build (a sanitizer's takes many times as long).
  assign("cluster", c(seconds = 7200, jobs = 2), envir = costs)
  expect_identical(align_local(a, a[1], cl = cl), want)
  expect_identical(sent$jobs, 0L)
  # Jobs of a millisecond: the work is shipped.
  assign("cluster", c(seconds = 0.002, jobs = 2), envir = costs)
  expect_identical(align_local(a, a[1], cl = cl), want)
  expect_gt(sent$jobs, 0L)
  # Earlier calls of the session found shipping local pairs to a cluster,
  # of any size, dearer than aligning them: the next call stays here, and
  # counts towards measuring it again.
  ratios <- velmora:::shipped_ratios
  on.exit(rm(list = ls(ratios), envir = ratios), add = TRUE)
  keys <- paste("local cluster", 0:64)
  for (key in keys) assign(key, 10, envir = ratios)
  sent$jobs <- 0L
  expect_identical(align_local(a, a[1], cl = cl), want)
  expect_identical(sent$jobs, 0L)
  expect_identical(sum(unlist(mget(keys, envir = ratios)) < 10), 1L)
})

test_that("the random-number state is left as it was on every engine and on errors", {
  skip_if_quick()
  skip_on_cran()
  skip_without_child_processes()
  # A fresh process: no .Random.seed until something makes one.
  out <- run_child_r(c(
    "library(velmora)",
    "options(velmora.worker_seconds = 0)",
    "a <- c('ACGTACGT', 'GATTACA', NA, 'TTGACCA', 'ACG', '')",
    "b <- c('ACGACGT', 'GATACA', 'A', 'GGACA', 'TTT', 'A')",
    "a <- rep(a, 6); b <- rep(b, 6)",
    "cl <- parallel::makePSOCKcluster(2)",
    "future::plan(future::multisession, workers = 2)",
    "engines <- list(serial = list(), pool = list(cores = 2), cluster = list(cl = cl),",
    "                future = list(future = TRUE))",
    "warned <- character()",
    "state <- function() list(if (exists('.Random.seed')) .Random.seed, RNGkind())",
    # The routine fails inside the loop, after the generator was switched.
    "fails <- function(a, b) velmora:::loop_pairs('edit', c(list('a', 2L), rep(list('a'), 6)),",
    "                                             rep('b', 8), list(max_dist = 5L, cigar = TRUE))",
    "calls <- c(lapply(engines, function(e) list(align_edit = e, align_local = e)),",
    "           list(error = list(fails = list())))",
    "res <- list()",
    "for (e in names(calls)) for (f in names(calls[[e]])) {",
    "  run <- function() try(do.call(f, c(list(a, b), calls[[e]][[f]])), silent = TRUE)",
    "  if (exists('.Random.seed')) rm(.Random.seed)",
    "  withCallingHandlers(run(), warning = function(w) warned <<- c(warned, conditionMessage(w)))",
    "  absent <- !exists('.Random.seed') && RNGkind()[1] == 'Mersenne-Twister'",
    "  set.seed(7); before <- state(); run()",
    "  same <- identical(before, state())",
    "  RNGkind('Knuth-TAOCP-2002'); set.seed(3); before <- state(); run()",
    "  other <- identical(before, state()); RNGkind('default')",
    # The normal kind kept, with the normal Box-Muller holds back for the next draw.
    "  RNGkind(normal.kind = 'Box-Muller'); set.seed(5); rnorm(1); before <- state(); run()",
    "  after <- c(state(), rnorm(1)); set.seed(5); rnorm(1)",
    "  normal <- identical(after, c(before, rnorm(1))); RNGkind('default')",
    # An absent seed of another kind: R still seeds that kind afterwards.
    "  RNGkind('Wichmann-Hill'); rm(.Random.seed); run()",
    "  absent_other <- !exists('.Random.seed') && RNGkind()[1] == 'Wichmann-Hill'",
    "  RNGkind('default')",
    "  res[[paste(e, f)]] <- c(absent = absent, same = same, other = other, normal = normal,",
    "                          absent_other = absent_other)",
    "}",
    "parallel::stopCluster(cl); future::plan(future::sequential)",
    "saveRDS(list(res = res, warned = warned), Sys.getenv('VELMORA_CHILD_OUT'))"
  ), timeout = 300)
  expect_identical(out$status, 0L, info = out$output)
  for (case in names(out$value$res)) {
    expect_identical(out$value$res[[case]], c(absent = TRUE, same = TRUE, other = TRUE,
                                              normal = TRUE, absent_other = TRUE), info = case)
  }
  expect_length(out$value$res, 9L)
  expect_identical(out$value$warned, character())
})

test_that("one progress display a call, which never loses the result", {
  skip_if_quick()
  skip_on_cran()
  # Moving a bar to its end twice once made cli drop the bar and the next
  # update fail the whole call.
  meter <- velmora:::meter_open(TRUE, environment())
  velmora:::meter_add(meter, 8)
  velmora:::meter_show(meter, 1)
  expect_no_error(suppressMessages(for (k in c(2, 1, 4, 3, 3)) velmora:::meter_tick(meter, k)))
  # The user's view: workers finishing close together while the bar is
  # shown, and a call whose long pair needs two passes of windows.
  withr::local_options(cli.progress_show_after = 0, velmora.worker_seconds = 0)
  seen <- new.env()
  seen$bars <- 0
  seen$passes <- 0
  suppressMessages(trace("cli_progress_bar", where = asNamespace("cli"), print = FALSE,
                         tracer = bquote(assign("bars", .(seen)$bars + 1, .(seen)))))
  on.exit(suppressMessages(untrace("cli_progress_bar", where = asNamespace("cli"))), add = TRUE)
  a <- rep(c("ACGT", "GATTACA", ""), 1e4)
  expect_identical(suppressMessages(align_local(a, a[1], cores = 2, progress = TRUE)),
                   align_local(a, a[1]))
  expect_identical(suppressMessages(align_local(a, a[1], progress = TRUE)),
                   align_local(a, a[1]))
  # A read with a quarter of its bytes redrawn in a long reference: a probe
  # pass of windows, then a second pass.
  withr::local_seed(3)
  dna <- function(k) paste(sample(c("A", "C", "G", "T"), k, TRUE), collapse = "")
  read <- dna(160)
  copy <- strsplit(read, "")[[1]]
  copy[sample(160, 40)] <- sample(c("A", "C", "G", "T"), 40, TRUE)
  ref <- paste0(dna(3000), paste(copy, collapse = ""), dna(3000))
  withr::local_options(velmora.window_cells = 401 * 161)
  suppressMessages(trace("align_windows", where = asNamespace("velmora"), print = FALSE,
                         tracer = bquote(assign("passes", .(seen)$passes + 1, .(seen)))))
  on.exit(suppressMessages(untrace("align_windows", where = asNamespace("velmora"))),
          add = TRUE)
  seen$bars <- 0
  got <- suppressMessages(align_local(c(read, read), ref, progress = TRUE))
  expect_identical(c(bars = seen$bars, passes = seen$passes), c(bars = 1, passes = 2))
  expect_identical(got, align_local(c(read, read), ref))
})

test_that("cores past the machine's are used with a message, and limited under R CMD check", {
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "")
  have <- parallel::detectCores()
  if (!is.na(have)) {
    expect_message(w <- velmora:::check_workers(have + 1, NULL), "more than the .* cores")
    expect_identical(w$count, as.integer(have + 1))
  }
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "TRUE")
  expect_error(align_edit("a", "b", cores = 3), "at most 2 processes")
  expect_identical(velmora:::check_workers(2, NULL)$count, 2L)
  withr::local_envvar(`_R_CHECK_LIMIT_CORES_` = "warn")
  expect_warning(w <- velmora:::check_workers(3, NULL), "at most 2 processes")
  expect_identical(w$count, 2L)
})

test_that("workers are asked for in one way at a time", {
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

test_that("a worker that fails, dies or stops answering ends the call clearly, then is replaced", {
  skip_if_quick()
  skip_on_cran()
  skip_on_os("windows")
  withr::local_options(velmora.worker_seconds = 0, velmora.worker_timeout = 2)
  x <- worker_inputs()
  want <- align_edit(x$a, x$b)
  workers <- velmora:::check_workers(2, NULL)
  fails <- list(
    list(function(k, shared) if (k == 3) stop("no good chunk") else k, "no good chunk"),
    list(function(k, shared) if (k == 3) tools::pskill(Sys.getpid(), tools::SIGKILL) else k,
         "a worker process ended"),
    list(function(k, shared) if (k == 3) tools::pskill(Sys.getpid(), tools::SIGSTOP) else k,
         "answered nothing for 2 seconds"))
  for (case in fails) {
    fun <- case[[1]]
    environment(fun) <- globalenv()
    expect_error(velmora:::spread_work(fun, as.list(1:4), list(), workers, FALSE),
                 paste0("a worker of the package failed: .*", case[[2]]))
    expect_length(velmora:::pool$nodes, 0L)
    expect_identical(align_edit(x$a, x$b, cores = 2), want)
  }
  # A worker killed or stopped between calls is replaced before the next one.
  for (signal in c(tools::SIGKILL, tools::SIGSTOP)) {
    pids <- pool_pids()
    tools::pskill(pids[1], signal)
    Sys.sleep(0.2)
    expect_identical(align_edit(x$a, x$b, cores = 2), want)
    expect_false(any(pids %in% pool_pids()))
  }
})

test_that("the socket protocol of the parallel package is the one the engine speaks", {
  skip_if_quick()
  skip_on_cran()
  # node_send() and node_receive() depend on parallel's internal protocol.
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  con <- cl[[1]]$con
  velmora:::node_send(con, function(x) x + 1, list(1), list("t", 5L))
  expect_identical(velmora:::node_receive(con),
                   list(value = 2, success = TRUE, tag = list("t", 5L)))
  velmora:::node_send(con, function() stop("bad"), list(), list("t", 6L))
  got <- velmora:::node_receive(con)
  expect_false(got$success)
  expect_match(as.character(got$value), "bad")
})

test_that("a reference shared by every pair goes to each worker once a call", {
  skip_if_quick()
  skip_on_cran()
  withr::local_options(velmora.worker_seconds = 0)
  withr::local_seed(9)
  ref <- paste(sample(c("A", "C", "G", "T"), 2e5, TRUE), collapse = "")
  reads <- substring(ref, seq(1, 1e5, by = 5000), seq(150, 1e5, by = 5000))
  want <- align_local(reads, ref)
  sent <- new.env()
  sent$kept <- logical()
  sent$bytes <- numeric()
  suppressMessages(trace("node_send", where = asNamespace("velmora"), print = FALSE,
                         tracer = bquote({
                           assign("kept", c(.(sent)$kept, identical(fun, keep_state)), .(sent))
                           assign("bytes", c(.(sent)$bytes, length(serialize(args, NULL))),
                                  .(sent))
                         })))
  on.exit(suppressMessages(untrace("node_send", where = asNamespace("velmora"))), add = TRUE)
  expect_identical(align_local(reads, ref, cores = 2), want)
  kept <- sent$kept
  bytes <- sent$bytes
  # Once to each of the two workers; the jobs carry no more than the reads.
  expect_identical(sum(kept), 2L)
  expect_true(all(bytes[kept] > 2e5))
  expect_lt(sum(bytes[!kept]), 2e4)
})

test_that("jobs go into the package's workers' sockets without a copy in the session", {
  skip_if_quick()
  skip_on_cran()
  skip_if_not(capabilities("profmem"))
  withr::local_options(velmora.worker_seconds = 0)
  withr::local_seed(5)
  a <- vapply(1:2000, function(i) paste(sample(c("A", "C", "G", "T"), 150, TRUE), collapse = ""), "")
  b <- sample(a)
  want <- align_local(a, b)
  file <- withr::local_tempfile()
  Rprofmem(file, threshold = 20000)
  got <- align_local(a, b, cores = 2)
  Rprofmem(NULL)
  expect_identical(got, want)
  # Jobs of some 80 kB each: none of them made into a vector of bytes here
  # first (lines of a size; "new page" lines are pages of small objects).
  large <- grep("^[0-9]+ :", readLines(file), value = TRUE)
  expect_false(any(grepl("\"node_send\"", large)))
})

test_that("jobs and answers larger than the sockets' buffers do not block each other", {
  skip_if_quick()
  skip_on_cran()
  # Chunks of megabytes both ways: a second job in flight would wait for a
  # worker that waits for its answer to be read.
  withr::local_options(velmora.worker_seconds = 0)
  withr::local_seed(4)
  a <- vapply(1:24, function(i) {
    paste(sample(c("A", "C", "G", "T"), 2e5, TRUE), collapse = "")
  }, "")
  b <- paste0("T", a)
  want <- align_edit(a, b, max_dist = 3)
  expect_identical(align_edit(a, b, max_dist = 3, cores = 2), want)
  # A cluster's worker does not read ahead: only its first job is large.
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  expect_identical(align_edit(a, b, max_dist = 3, cl = cl), want)
})

test_that("a cluster holding results of an interrupted call is refused", {
  skip_if_quick()
  skip_on_cran()
  withr::local_options(velmora.worker_seconds = 0)
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, .libPaths, .libPaths())
  # What an interrupt leaves: a job sent, its result not read.
  job <- list(type = "EXEC", data = list(fun = Sys.getpid, args = list(), return = TRUE,
                                         tag = list("earlier", 1L)))
  serialize(job, cl[[1]]$con)
  x <- worker_inputs()
  expect_error(align_edit(x$a, x$b, cl = cl), "results of an earlier call that was interrupted")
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

test_that("an interrupt stops the batch, leaves the session usable and no process behind", {
  skip_if_quick()
  skip_on_cran()
  skip_without_child_processes()
  skip_if(!dir.exists("/proc"), "needs /proc")
  skip_if_sanitized()
  skip_if_not_installed("future.apply")
  # A batch of minutes. The script names its workers in a file, then
  # starts; an interrupt is caught, and the session then checks that the
  # random-number state is as it was and that the workers (the package's
  # anew) still give the serial result.
  pids_file <- tempfile()
  done_file <- tempfile()
  setup <- c(
    "library(velmora)",
    "options(velmora.worker_seconds = 0)",
    "a <- rep(strrep('ACGT', 1000), 4000); b <- strrep('AGCT', 1000)",
    "small <- c('kitten', 'flaw', NA); want <- align_edit(small, 'sitting')",
    "set.seed(11); seed <- .Random.seed",
    sprintf("pids_file <- '%s'; done_file <- '%s'", pids_file, done_file),
    "run <- function(...) {",
    "  r <- tryCatch(align_local(a, b, ...), interrupt = function(i) 'interrupted')",
    "  ok <- identical(r, 'interrupted') && identical(.Random.seed, seed) &&",
    "    identical(align_edit(small, 'sitting', ...), want)",
    "  writeLines(as.character(ok), done_file)",
    "}")
  engines <- list(
    pool = c("invisible(align_edit(small, 'x', cores = 2))",
             "writeLines(as.character(vapply(velmora:::pool$nodes, `[[`, 0L, 'pid')), pids_file)",
             "run(cores = 2)"),
    serial = c("writeLines(as.character(Sys.getpid()), pids_file)", "run()"),
    future = c("future::plan(future::multisession, workers = 2)",
               "f <- lapply(1:2, function(i) future::future({Sys.sleep(1); Sys.getpid()}))",
               "writeLines(as.character(unlist(future::value(f))), pids_file)",
               "r <- tryCatch(align_local(a, b, future = TRUE), interrupt = function(i) 'stop')",
               "writeLines(as.character(identical(.Random.seed, seed)), done_file)"))
  for (engine in names(engines)) {
    unlink(c(pids_file, done_file))
    log <- tempfile()
    pid <- start_child_r(c(setup, engines[[engine]]), log)
    expect_true(wait_until(function() file.exists(pids_file), 60), info = engine)
    Sys.sleep(1.5)
    workers <- setdiff(as.integer(readLines(pids_file)), pid)
    workers <- unique(c(workers, children_of(pid)))
    tools::pskill(pid, tools::SIGINT)
    expect_true(wait_until(function() length(alive(pid)) == 0L, 60),
                info = paste(engine, "the interrupted session did not end"))
    expect_identical(readLines(done_file), "TRUE", info = paste(engine, readLines(log)))
    expect_true(wait_until(function() length(alive(workers)) == 0L, 30),
                info = paste(engine, "workers left behind"))
    tools::pskill(alive(c(pid, workers)), tools::SIGKILL)
  }
})

test_that("an interrupt while the workers start leaves none behind, and no advice to follow", {
  skip_if_quick()
  skip_on_cran()
  skip_without_child_processes()
  skip_if(!dir.exists("/proc"), "needs /proc")
  port_file <- tempfile()
  done_file <- tempfile()
  pid <- start_child_r(c(
    "library(velmora)",
    "options(velmora.worker_seconds = 0)",
    sprintf("port_file <- '%s'; done_file <- '%s'", port_file, done_file),
    "trace('pool_launch', where = asNamespace('velmora'), print = FALSE,",
    "      exit = quote(cat(pool$port, '\\n', file = port_file, append = TRUE)))",
    "r <- tryCatch(align_edit(rep('kitten', 100), 'sitting', cores = 2),",
    "              interrupt = function(i) 'interrupted')",
    "again <- tryCatch(align_edit('kitten', 'sitting', cores = 2)$score,",
    "                  error = function(e) conditionMessage(e))",
    "writeLines(c(r[[1]][1], again), done_file)",
    "Sys.sleep(60)"), tempfile())
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  expect_true(wait_until(function() file.exists(port_file), 60))
  port <- scan(port_file, quiet = TRUE)[1]
  tools::pskill(pid, tools::SIGINT)
  expect_true(wait_until(function() file.exists(done_file), 60))
  expect_identical(readLines(done_file), c("interrupted", "3"))
  starting <- function() {
    args <- process_args()
    any(grepl(sprintf("pool_worker(%dL)", port), args, fixed = TRUE))
  }
  expect_true(wait_until(function() !starting(), 20), info = "workers of the interrupted start")
})

test_that("a forked child neither uses nor ends the session's workers", {
  skip_if_quick()
  skip_on_cran()
  skip_on_os(c("windows", "solaris"))
  withr::local_options(velmora.worker_seconds = 0)
  x <- worker_inputs()
  want <- align_edit(x$a, x$b)
  expect_identical(align_edit(x$a, x$b, cores = 2), want)
  pids <- pool_pids()
  child <- parallel::mcparallel(align_edit(x$a, x$b, cores = 2))
  expect_identical(parallel::mccollect(child)[[1]], want)
  # A child's error leaves them alone too.
  fun <- function(k, shared) stop("the child fails")
  environment(fun) <- globalenv()
  child <- parallel::mcparallel(
    velmora:::spread_work(fun, as.list(1:4), list(), velmora:::check_workers(2, NULL), FALSE))
  expect_s3_class(parallel::mccollect(child)[[1]], "try-error")
  expect_identical(pool_pids(), pids)
  expect_true(all(velmora:::pool_alive()))
  expect_identical(align_edit(x$a, x$b, cores = 2), want)
  expect_identical(pool_pids(), pids)
})
