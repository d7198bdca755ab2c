# The R layer's costs, measured in one run, with the machine's load beside
# the figures (ratios within the run; medians of repeated timings for the
# small calls):
# 1. one call on a few pairs against stringdist: one pair through
#    align_edit() and align_local() against stringdist(); edit_match() of
#    one query in state.name against amatch(); edit_matrix() of 20 names
#    against stringdistmatrix();
# 2. the serial path against a bare loop of .Call over the routine, 10^5
#    pairs of 150-byte reads (b is a with 4% of its bytes redrawn), the
#    default generator with a seed present;
# 3. workers: five workloads (edit: 10^6 pairs of 150 B, 10^5 of 1 kB;
#    local: 3 x 10^5 pairs of 150 B, 2 x 10^4 of 1 kB, 400 reads of 150 B
#    against one 2 Mb reference) serial, with cores = 8, a socket cluster
#    of 8 and plan(multisession, workers = 8): speed-up over serial (goal:
#    at least 0.95 everywhere; 7, 6 and 4 on the rows that name one), the
#    main process's CPU a pair; on the rows with a goal, what 8 processes
#    sharing nothing give on this machine (each aligning an eighth
#    serially) (the main process is not pinned to a core: a worker
#    would share it, and the main process could not leave);
# 4. a sweep of batch sizes from 1 pair up with each kind of worker against
#    serial, in turn (the workers already running; goal at least 0.95);
# 5. the peak memory of a 10^6-pair call (serial and cores = 8) above the
#    loaded inputs.
# Run through `make bench-r-scale`. VELMORA_SCALE_WORKERS (default 8) sets
# the number of workers, VELMORA_SCALE_PARTS (default "1,2,3,4,5") the parts
# to run, VELMORA_SCALE_ROUNDS (default 3) the rounds of part 3.
suppressPackageStartupMessages({
  library(velmora)
  library(stringdist)
})
k <- as.integer(Sys.getenv("VELMORA_SCALE_WORKERS", "8"))
parts <- as.integer(strsplit(Sys.getenv("VELMORA_SCALE_PARTS", "1,2,3,4,5"), ",")[[1]])
rounds <- as.integer(Sys.getenv("VELMORA_SCALE_ROUNDS", "3"))
have_future <- requireNamespace("future.apply", quietly = TRUE)
load <- function() sub(".*load average: *([^,]+),.*", "\\1", system("uptime", intern = TRUE))
cat(sprintf("%s\n%d workers; load (1 min) %s at the start\n\n", R.version.string, k, load()))

# Median seconds of a small call.
small <- function(f, iterations = 1000) {
  f()
  as.numeric(bench::mark(f(), iterations = iterations, check = FALSE, filter_gc = FALSE)$median)
}

if (1 %in% parts) {
cat("## 1. A call on a few pairs (median microseconds)\n\n")
cat("| call | velmora | stringdist | ratio | goal | load |\n|---|---:|---:|---:|---:|---:|\n")
names20 <- state.name[1:20]
one <- list(
  list("one pair, align_edit()", function() align_edit("kitten", "sitting", progress = FALSE),
       function() stringdist("kitten", "sitting")),
  list("one pair, align_local()", function() align_local("kitten", "sitting", progress = FALSE),
       function() stringdist("kitten", "sitting")),
  list("edit_match() of one query in state.name (max_dist 2) / amatch()",
       function() edit_match("Nwe York", state.name, max_dist = 2, progress = FALSE),
       function() amatch("Nwe York", state.name, method = "lv", maxDist = 2)),
  list("edit_matrix() of 20 names / stringdistmatrix()",
       function() edit_matrix(names20, progress = FALSE),
       function() stringdistmatrix(names20, method = "lv", nthread = 1)))
for (case in one) {
  t1 <- small(case[[2]])
  t2 <- small(case[[3]])
  cat(sprintf("| %s | %.1f | %.1f | %.2f | 3 | %s |\n", case[[1]], t1 * 1e6, t2 * 1e6,
              t1 / t2, load()))
}
}

reads <- function(n, len = 150L) {
  codes <- charToRaw("ACGT")
  a <- matrix(sample(codes, n * len, TRUE), len)
  b <- a
  hit <- sample(length(b), round(0.04 * length(b)))
  b[hit] <- sample(codes, length(hit), TRUE)
  list(a = apply(a, 2, rawToChar), b = apply(b, 2, rawToChar))
}
edit_sym <- getNativeSymbolInfo("_velmora_align_one", "velmora")
local_sym <- getNativeSymbolInfo("_velmora_align_sw_one", "velmora")
bare <- list(
  edit = compiler::cmpfun(function(a, b) {
    for (i in seq_along(a)) .Call(edit_sym, a[i], b[i], 30L, TRUE)
  }),
  local = compiler::cmpfun(function(a, b) {
    for (i in seq_along(a)) .Call(local_sym, a[i], b[i], 2L, -1L, 3L, 1L, TRUE)
  }))
call <- list(
  edit = function(a, b, ...) align_edit(a, b, max_dist = 30, progress = FALSE, ...),
  local = function(a, b, ...) align_local(a, b, progress = FALSE, ...))
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]

if (2 %in% parts) {
cat("\n## 2. Serial path against a bare .Call loop, 10^5 pairs, Mersenne-Twister seed present\n\n")
cat("| function | bare loop s | serial s | ratio | goal | load |\n|---|---:|---:|---:|---:|---:|\n")
RNGkind("default")
set.seed(1)
x <- reads(1e5)
for (kind in c("edit", "local")) {
  # Alternate the two, three times each; medians.
  tb <- ts <- numeric(3)
  for (r in 1:3) {
    tb[r] <- system.time(bare[[kind]](x$a, x$b))[["elapsed"]]
    ts[r] <- system.time(call[[kind]](x$a, x$b))[["elapsed"]]
  }
  cat(sprintf("| %s | %.2f | %.2f | %.2f | 1.0 (stretch 0.7) | %s |\n", kind, median(tb),
              median(ts), median(ts) / median(tb), load()))
}
}

if (any(c(3, 4) %in% parts)) {
cat(sprintf("\n## 3. Workers: speed-up over serial, medians of %d rounds (workers running; start-up in the first line)\n\n", rounds))
t_start <- system.time({
  options(velmora.worker_seconds = 0)
  invisible(align_edit(rep("ACGT", 1000), "AGT", cores = k))
  options(velmora.worker_seconds = NULL)
})[["elapsed"]]
cat(sprintf("the package's %d workers started in %.2f s\n", k, t_start))
cl <- parallel::makePSOCKcluster(k)
invisible(parallel::clusterCall(cl, function(lib) .libPaths(lib), .libPaths()))
invisible(parallel::clusterEvalQ(cl, library(velmora)))
if (have_future) {
  future::plan(future::multisession, workers = k)
  invisible(future.apply::future_lapply(seq_len(k), function(i) requireNamespace("velmora", quietly = TRUE)))
}
engines <- list(
  cores = list(cores = k),
  cluster = list(cl = cl),
  future = if (have_future) list(future = TRUE))
engines <- Filter(Negate(is.null), engines)
if (3 %in% parts) {
cat("| workload | how | seconds | speed-up | goal | main CPU us/pair | same | load |\n")
cat("|---|---|---:|---:|---:|---:|:---:|---:|\n")
set.seed(2)
long_ref <- paste(sample(c("A", "C", "G", "T"), 2e6, TRUE), collapse = "")
at <- sample(2e6 - 200, 400)
workloads <- list(
  list("align_edit(), 10^6 pairs of 150 B, max_dist 30", 1e6, 0.95,
       function() reads(1e6), function(x, ...) align_edit(x$a, x$b, max_dist = 30,
                                                         progress = FALSE, ...)),
  list("align_edit(), 10^5 pairs of 1 kB, max_dist 100", 1e5, 0.95,
       function() reads(1e5, 1000L), function(x, ...) align_edit(x$a, x$b, max_dist = 100,
                                                                 progress = FALSE, ...)),
  list("align_local(), 3x10^5 pairs of 150 B", 3e5, 4,
       function() reads(3e5), function(x, ...) align_local(x$a, x$b, progress = FALSE, ...)),
  list("align_local(), 2x10^4 pairs of 1 kB", 2e4, 7,
       function() reads(2e4, 1000L), function(x, ...) align_local(x$a, x$b, progress = FALSE,
                                                                  ...)),
  list("align_local(), 400 reads of 150 B against one 2 Mb reference", 400, 6,
       function() list(a = substring(long_ref, at, at + 149L), b = long_ref),
       function(x, ...) align_local(x$a, x$b, progress = FALSE, ...)))
# What this machine gives k processes that share nothing: the workload cut
# in k slices, each aligned serially by a process of its own, all started
# together once loaded; the serial time over the slowest slice's. (On a VM
# whose cores share their physical cores, this is well below k.)
machine_ceiling <- function(fun, y, k) {
  dir <- tempfile("ceiling")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  saveRDS(list(fun = fun, y = y), file.path(dir, "in.rds"), compress = FALSE)
  code <- paste0(
    "suppressPackageStartupMessages(library(velmora)); d <- '", dir, "'; ",
    "i <- as.integer(commandArgs(TRUE)); x <- readRDS(file.path(d, 'in.rds')); y <- x$y; ",
    "s <- parallel::splitIndices(length(y$a), ", k, ")[[i]]; y$a <- y$a[s]; ",
    "if (length(y$b) > 1L) y$b <- y$b[s]; ",
    "invisible(file.create(file.path(d, paste0('ready', i)))); ",
    "while (!file.exists(file.path(d, 'go'))) Sys.sleep(0.005); ",
    "t <- system.time(x$fun(y))[['elapsed']]; ",
    "writeLines(format(t), file.path(d, paste0('done', i)))")
  rscript <- file.path(R.home("bin"), "Rscript")
  # (Every core, whatever cores this process was given.)
  all <- if (nzchar(Sys.which("taskset"))) {
    c("taskset", "-c", sprintf("0-%d", parallel::detectCores() - 1L))
  }
  for (i in seq_len(k)) {
    system2(c(all, rscript)[1L], c(all[-1L], if (length(all)) rscript, "-e", shQuote(code), i),
            wait = FALSE)
  }
  while (length(list.files(dir, "^ready")) < k) Sys.sleep(0.01)
  file.create(file.path(dir, "go"))
  while (length(list.files(dir, "^done")) < k) Sys.sleep(0.01)
  max(as.numeric(vapply(list.files(dir, "^done", full.names = TRUE), readLines, "")))
}

# Rounds of a serial run and one run of each engine, every run with
# the same objects alive (the inputs and one serial result): a run beside
# a larger heap pays more for its collections.
for (w in workloads) {
  y <- w[[4]]()
  want <- w[[5]](y)
  hows <- c(list(serial = list()), engines)
  secs <- cpus <- list()
  same <- TRUE
  for (r in seq_len(rounds)) {
    for (e in names(hows)) {
      got <- NULL
      invisible(gc())
      t <- system.time(got <- do.call(w[[5]], c(list(y), hows[[e]])))
      secs[[e]] <- c(secs[[e]], t[["elapsed"]])
      cpus[[e]] <- c(cpus[[e]], cpu(t))
      same <- same && identical(got, want)
    }
  }
  serial_s <- median(secs$serial)
  for (e in names(hows)) {
    # (The speed-up is the median of each round's serial time over the
    # engine's in the same round: a process here can slow down by a third
    # between rounds, serial runs included.)
    cat(sprintf("| %s | %s | %.2f | %.2f | %s | %.2f | %s | %s |\n", w[[1]],
                if (e == "serial") "serial" else paste(e, k), median(secs[[e]]),
                median(secs$serial / secs[[e]]),
                if (e == "serial") "" else format(if (e == "cores") w[[3]] else 0.95),
                median(cpus[[e]]) / w[[2]] * 1e6, if (e == "serial") "" else if (same) "yes" else "NO",
                load()))
  }
  if (w[[3]] > 1) {
    slowest <- machine_ceiling(w[[5]], y, k)
    cat(sprintf("| %s | %d processes, a slice each | %.2f | %.2f | | | | %s |\n", w[[1]], k,
                slowest, serial_s / slowest, load()))
  }
  rm(y, want, got)
  invisible(gc())
}
}

if (4 %in% parts) {
cat("\n## 4. Batch sizes: median seconds and speed-up over serial (medians of 5 rounds)\n\n")
cat("| function | pairs | serial s | how | s | speed-up | load |\n|---|---:|---:|---|---:|---:|---:|\n")
set.seed(3)
y <- reads(1e5)
for (kind in c("edit", "local")) {
  for (n in c(1, 10, 100, 1000, 1e4, 1e5)) {
    a <- y$a[seq_len(n)]
    b <- y$b[seq_len(n)]
    # A time: the median of bench::mark's runs for small batches, one run
    # else. Five rounds of serial and the engine in turn; the speed-up is
    # the median of the rounds' ratios (a process here can slow down by a
    # third from one minute to the next).
    once <- function(...) {
      if (n <= 1000) return(small(function() call[[kind]](a, b, ...), max(10, 2e3 / n)))
      system.time(call[[kind]](a, b, ...))[["elapsed"]]
    }
    for (e in names(engines)) {
      ts <- te <- numeric(5)
      for (r in 1:5) {
        ts[r] <- once()
        te[r] <- do.call(once, engines[[e]])
      }
      cat(sprintf("| %s | %.0e | %.2e | %s %d | %.2e | %.2f | %s |\n", kind, n, median(ts), e, k,
                  median(te), median(ts / te), load()))
    }
  }
}
}
parallel::stopCluster(cl)
if (have_future) future::plan(future::sequential)
}

if (5 %in% parts) {
cat("\n## 5. Peak R memory of a 10^6-pair call above the loaded inputs\n\n")
cat("| function | how | peak MB | before (goal) | inputs MB | result MB | load |\n")
cat("|---|---|---:|---:|---:|---:|---:|\n")
set.seed(4)
y <- reads(1e6)
before <- c(local = 606, edit = 638)
for (kind in c("local", "edit")) {
  for (how in list(list(), list(cores = k))) {
    invisible(gc(reset = TRUE))
    base <- sum(gc()[, 2])
    got <- do.call(call[[kind]], c(list(y$a, y$b), how))
    peak <- sum(gc()[, 6]) - base
    cat(sprintf("| %s | %s | %.0f | %.0f | %.0f | %.0f | %s |\n", kind,
                if (length(how)) paste("cores", k) else "serial", peak, before[[kind]],
                as.numeric(object.size(y)) / 2^20, as.numeric(object.size(got)) / 2^20, load()))
    rm(got)
  }
}
}

cat(sprintf("\nload (1 min) at the end: %s\n", load()))
