# One 150-byte read against long references: how the time of align_local()
# grows with the reference's length once the pair is aligned in windows.
# Run through `make bench-long`. The read is a stretch near the end of the
# reference with about 5% of its bytes changed; the reference is random DNA.
# Each figure is the median of VELMORA_LONG_RUNS runs (default 5) in this
# process; "ns / ref byte" is that median over the reference's length.
suppressPackageStartupMessages(library(velmora))

runs <- as.integer(Sys.getenv("VELMORA_LONG_RUNS", "5"))
cores <- min(4L, parallel::detectCores())
set.seed(1)
codes <- charToRaw("ACGT")
longest <- sample(codes, 1e7, TRUE)
read_at <- function(ref_len) {
  bytes <- longest[ref_len - 1000 + seq_len(150)]
  hit <- sample(150, 8)
  bytes[hit] <- sample(codes, 8, TRUE)
  rawToChar(bytes)
}
median_secs <- function(expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  stats::median(vapply(seq_len(runs), function(i) {
    unname(system.time(eval(expr, env))[["elapsed"]])
  }, 0))
}
fmt_time <- function(s) if (s < 1) sprintf("%.1f ms", s * 1e3) else sprintf("%.2f s", s)

cl <- parallel::makePSOCKcluster(cores)
invisible(parallel::clusterCall(cl, .libPaths, .libPaths()))

cat(sprintf("align_local(), 150-byte read, default scores, median of %d runs\n\n", runs))
cat("| reference | read as | windows | workers | median | ns / ref byte | G cells/s | same as serial |\n")
cat("|---:|---|---:|---:|---:|---:|---:|---|\n")
per_byte <- c()
for (len in c(1e5, 1e6, 1e7)) {
  ref <- rawToChar(longest[seq_len(len)])
  read <- read_at(len)
  params <- list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L)
  for (side in c("a", "b")) {
    args <- if (side == "a") list(read, ref) else list(ref, read)
    plan <- velmora:::window_plan(nchar(args[[1]]), nchar(args[[2]]), params,
                                  velmora:::window_cells())
    windows <- if ((151 * (len + 1)) > 2^26) length(plan$offsets) else 1L
    serial <- do.call(align_local, c(args, list(progress = FALSE)))
    stopifnot(!serial$too_large, serial$rescore_ok, serial$wellformed_ok)
    spread <- list(list(cores = 1L), list(cores = cores), list(cl = cl))
    labels <- c("1", sprintf("cores = %d", cores), sprintf("%d socket", cores))
    for (w in seq_along(spread)) {
      t <- median_secs(x <- do.call(align_local,
                                    c(args, list(progress = FALSE), spread[[w]])))
      if (w == 1L && side == "a") per_byte[as.character(len)] <- t / len
      cat(sprintf("| %s | %s | %d | %s | %s | %.1f | %.2f | %s |\n",
                  format(len, big.mark = ",", scientific = FALSE), side, windows, labels[w],
                  fmt_time(t), t / len * 1e9, 151 * len / t / 1e9, identical(x, serial)))
    }
  }
}
parallel::stopCluster(cl)
cat(sprintf("\nTime per reference byte, 10^7 against 10^6 (read as a, serial): %.2f\n",
            per_byte[["1e+07"]] / per_byte[["1e+06"]]))
