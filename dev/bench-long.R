# One 150-byte read against long references: how the time of align_local()
# grows with the reference's length once the pair is aligned in windows.
# Run through `make bench-long`. The read is a stretch near the end of the
# reference with about 5% of its bytes changed; the reference is random DNA.
# Each figure is the median of VELMORA_LONG_RUNS runs (default 5) in this
# process; "ns / ref byte" is that median over the reference's length.
# A second table times reads of 4,500 bytes and more (near and past the
# length where the windows' overlap fills the cell limit) against 200,000
# bytes plus the read's length, once each: a read copied from the reference
# with 5% of its bytes changed, and a random read.
# VELMORA_LONG_PART = "refs" or "reads" runs one table only. For figures
# before and after a change, run the second table against both builds, e.g.
#   R_LIBS=build/Rlib-old VELMORA_LONG_PART=reads Rscript dev/bench-long.R
# (without the first pass of long reads, a 4,728-byte read took 19 minutes).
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

part <- Sys.getenv("VELMORA_LONG_PART", "all")

if (part %in% c("all", "refs")) {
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
      labels <- c("1", sprintf("%d forked", cores), sprintf("%d socket", cores))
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
}

if (part %in% c("all", "reads")) {
  cat("\nalign_local(), long reads against 200,000 bytes + the read, default scores,",
      "one run each, serial\n\n")
  cat("| read | kind | reference | too_large | score | time | ns / ref byte |\n")
  cat("|---:|---|---:|---|---:|---:|---:|\n")
  for (r in c(4500, 4728, 4729, 6000, 7000, 8000)) {
    len <- 2e5 + r
    ref <- longest[seq_len(len)]
    copy <- ref[len - r - 1000 + seq_len(r)]
    hit <- sample(r, round(0.05 * r))
    copy[hit] <- sample(codes, length(hit), TRUE)
    reads <- c(copied = rawToChar(copy), random = rawToChar(sample(codes, r, TRUE)))
    for (kind in names(reads)) {
      t <- system.time(x <- align_local(reads[[kind]], rawToChar(ref),
                                        progress = FALSE))[["elapsed"]]
      stopifnot(x$too_large || (x$rescore_ok && x$wellformed_ok))
      cat(sprintf("| %s | %s | %s | %s | %s | %s | %.1f |\n",
                  format(r, big.mark = ","), kind,
                  format(len, big.mark = ",", scientific = FALSE), x$too_large,
                  x$score, fmt_time(t), t / len * 1e9))
    }
  }
}
