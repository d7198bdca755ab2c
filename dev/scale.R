# A million pairs of 150-byte reads in one call, and what the R layer adds
# to each pair. The R layer's cost is the time of align_edit()/align_local()
# minus the time of a bare loop of .Call on the same pairs (the routine and
# its kernel alone). Run through `make bench-r-scale`; VELMORA_SCALE_PAIRS
# sets the number of pairs of the one big call (default 1e6).
suppressPackageStartupMessages(library(velmora))

pairs <- as.integer(Sys.getenv("VELMORA_SCALE_PAIRS", "1000000"))
cores <- parallel::detectCores()
set.seed(1)

# Reads as columns of a byte matrix; b is a with 5% of its bytes redrawn.
reads <- function(n, len = 150L) {
  codes <- charToRaw("ACGT")
  a <- matrix(sample(codes, n * len, TRUE), len)
  b <- a
  hit <- sample(length(b), round(0.05 * length(b)))
  b[hit] <- sample(codes, length(hit), TRUE)
  list(a = apply(a, 2, rawToChar), b = apply(b, 2, rawToChar))
}

edit_sym <- getNativeSymbolInfo("_velmora_align_one", "velmora")
local_sym <- getNativeSymbolInfo("_velmora_align_sw_one", "velmora")
bare_edit <- compiler::cmpfun(function(a, b) {
  for (i in seq_along(a)) .Call(edit_sym, a[i], b[i], 511L, TRUE)
})
bare_local <- compiler::cmpfun(function(a, b) {
  for (i in seq_along(a)) .Call(local_sym, a[i], b[i], 2L, -1L, 3L, 1L, TRUE)
})
secs <- function(expr) unname(system.time(expr)[["elapsed"]])
us <- function(s, n) sprintf("%.2f us", s / n * 1e6)

cat(sprintf("One call of %d pairs of 150-byte reads\n", pairs))
big <- reads(pairs)
t_ser <- secs(x <- align_edit(big$a, big$b, progress = FALSE))
cat(sprintf("  align_edit, serial:                   %6.1f s (%s per pair), %d rows, %d resolved\n",
            t_ser, us(t_ser, pairs), nrow(x), sum(x$resolved)))
t_fork <- secs(y <- align_edit(big$a, big$b, progress = FALSE, cores = cores))
cat(sprintf("  align_edit, %d forked workers:         %6.1f s (%s per pair), same result: %s\n",
            cores, t_fork, us(t_fork, pairs), identical(x, y)))
cl <- parallel::makePSOCKcluster(cores)
invisible(parallel::clusterCall(cl, .libPaths, .libPaths()))
t_cl <- secs(y <- align_edit(big$a, big$b, progress = FALSE, cl = cl))
cat(sprintf("  align_edit, socket cluster of %d:      %6.1f s (%s per pair), same result: %s\n",
            cores, t_cl, us(t_cl, pairs), identical(x, y)))
parallel::stopCluster(cl)
rm(x, y)

cat("\nWhat the R layer adds per pair (serial, one run each)\n")
cat("| pairs | function | align_*() | bare .Call loop | R layer per pair |\n")
cat("|---|---|---:|---:|---:|\n")
sample_n <- min(pairs, 100000L)
trivial <- list(a = rep("", pairs), b = rep("", pairs))
cases <- list(
  list("150-byte reads", "align_edit", big$a[seq_len(sample_n)], big$b[seq_len(sample_n)]),
  list("150-byte reads", "align_local", big$a[seq_len(sample_n)], big$b[seq_len(sample_n)]),
  list("empty strings", "align_edit", trivial$a, trivial$b),
  list("empty strings", "align_local", trivial$a, trivial$b)
)
for (case in cases) {
  a <- case[[3]]
  b <- case[[4]]
  n <- length(a)
  if (case[[2]] == "align_edit") {
    t_api <- secs(align_edit(a, b, progress = FALSE))
    t_raw <- secs(bare_edit(a, b))
  } else {
    t_api <- secs(align_local(a, b, progress = FALSE))
    t_raw <- secs(bare_local(a, b))
  }
  cat(sprintf("| %d %s | %s | %s | %s | %s |\n", n, case[[1]], case[[2]], us(t_api, n),
              us(t_raw, n), us(t_api - t_raw, n)))
}
