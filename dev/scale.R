# Work over several processes, measured: 10^5 and 10^6 pairs of 150-byte
# reads (b is a with 4% of its bytes redrawn) through align_edit()
# (max_dist 30) and align_local() (default scoring): a bare loop of .Call,
# the serial call, forked workers (cores = 2, 4, 8; as users get them, with
# the check that keeps a batch in the session where forks do not pay, and
# at 10^5 also forced), a socket cluster of 2, 4, 8 and a future
# multisession plan of 8. One run each; speed-ups are over the serial call
# of the same run, every result is compared with the serial one, and the
# machine's load (uptime) is printed beside each figure.
#
# Run through `make bench-r-scale`. VELMORA_SCALE_SIZES (default
# "1e5,1e6") and VELMORA_SCALE_WORKERS (default "2,4,8") change the sizes
# and worker counts.
suppressPackageStartupMessages(library(velmora))

sizes <- as.numeric(strsplit(Sys.getenv("VELMORA_SCALE_SIZES", "1e5,1e6"), ",")[[1]])
counts <- as.integer(strsplit(Sys.getenv("VELMORA_SCALE_WORKERS", "2,4,8"), ",")[[1]])
have_future <- requireNamespace("future.apply", quietly = TRUE)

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

secs <- function(expr) unname(system.time(expr)[["elapsed"]])
load <- function() sub(".*load average: *([^,]+),.*", "\\1", system("uptime", intern = TRUE))
row <- function(n, kind, how, t, serial, same = NA) {
  cat(sprintf("| %.0e | %s | %s | %.2f | %s | %s | %s |\n", n, kind, how, t,
              if (is.na(serial)) "1.00" else sprintf("%.2f", serial / t),
              if (is.na(same)) "" else if (same) "yes" else "NO", load()))
}

machine <- parallel::detectCores()
cat(sprintf("%d cores; %s\n\n", machine, system("uptime", intern = TRUE)))
clusters <- list()
for (k in counts) {
  t <- secs(cl <- parallel::makePSOCKcluster(k))
  invisible(parallel::clusterCall(cl, .libPaths, .libPaths()))
  invisible(parallel::clusterEvalQ(cl, library(velmora)))
  clusters[[as.character(k)]] <- cl
  cat(sprintf("socket cluster of %d started in %.1f s (not in the times below)\n", k, t))
}
if (have_future) {
  future::plan(future::multisession, workers = max(counts))
  t <- secs(invisible(future.apply::future_lapply(seq_len(max(counts)), function(i) {
    Sys.sleep(0.5)
    requireNamespace("velmora")
  })))
  cat(sprintf("future multisession of %d started and warmed in %.1f s (not in the times below)\n",
              max(counts), t))
}

cat("\n| pairs | function | how | seconds | speed-up | same result | load (1 min) |\n")
cat("|---|---|---|---:|---:|:---:|---:|\n")
set.seed(1)
for (n in sizes) {
  x <- reads(n)
  for (kind in c("edit", "local")) {
    f <- call[[kind]]
    # Peak memory: the most R held at any collection during the call, above
    # what it held before (garbage not yet collected included).
    gc(reset = TRUE)
    base <- sum(gc()[, 2])
    t_bare <- secs(bare[[kind]](x$a, x$b))
    peak_bare <- sum(gc()[, 6]) - base
    gc(reset = TRUE)
    base <- sum(gc()[, 2])
    t_serial <- secs(want <- f(x$a, x$b))
    peak <- sum(gc()[, 6]) - base
    row(n, kind, "bare .Call loop", t_bare, t_serial)
    row(n, kind, "serial", t_serial, NA)
    for (k in counts) {
      t <- secs(got <- f(x$a, x$b, cores = k))
      row(n, kind, sprintf("cores = %d", k), t, t_serial, identical(got, want))
    }
    if (n <= 1e5) {
      old <- options(velmora.worker_check = FALSE)
      for (k in counts) {
        t <- secs(got <- f(x$a, x$b, cores = k))
        row(n, kind, sprintf("cores = %d, forced forks", k), t, t_serial, identical(got, want))
      }
      options(old)
    }
    for (k in counts) {
      t <- secs(got <- f(x$a, x$b, cl = clusters[[as.character(k)]]))
      row(n, kind, sprintf("socket cluster of %d", k), t, t_serial, identical(got, want))
    }
    if (have_future) {
      t <- secs(got <- f(x$a, x$b, future = TRUE))
      row(n, kind, sprintf("future multisession of %d", max(counts)), t, t_serial,
          identical(got, want))
    }
    cat(sprintf(paste("|  | %s | peak R memory above the start: serial %.0f MB, bare loop %.0f MB;",
                      "inputs %.0f MB, result %.0f MB | | | | |\n"),
                kind, peak, peak_bare, as.numeric(object.size(x)) / 2^20,
                as.numeric(object.size(want)) / 2^20))
    rm(want, got)
  }
}
for (cl in clusters) parallel::stopCluster(cl)
if (have_future) future::plan(future::sequential)
