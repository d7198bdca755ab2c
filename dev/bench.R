# R-level benchmark of velmora's aligners against base adist(), stringdist
# (method "lv") and Biostrings' pairwiseAlignment() on the same inputs:
#   - one pair of 1,000-byte sequences, edit distance and local alignment;
#   - 10,000 pairs of 150-byte reads, edit distance and local alignment.
# Prints median times and the ratio of each peer's time to velmora's
# (above 1: velmora is faster). Run through `make bench-r`.
suppressPackageStartupMessages({
  library(velmora)
  library(bench)
  library(stringdist)
  library(Biostrings)
})

source(file.path("dev", "bench-table.R"))
set.seed(20261216)
dna <- c("A", "C", "G", "T")
random_dna <- function(len) paste(sample(dna, len, TRUE), collapse = "")
# A copy of x with about rate * nchar(x) substitutions, insertions and deletions.
mutate <- function(x, rate) {
  s <- strsplit(x, "")[[1]]
  for (k in seq_len(rpois(1, rate * length(s)))) {
    at <- sample(length(s), 1)
    op <- sample(3, 1)
    if (op == 1) s[at] <- sample(dna, 1)
    if (op == 2) s <- append(s, sample(dna, 1), at)
    if (op == 3 && length(s) > 1) s <- s[-at]
  }
  paste(s, collapse = "")
}

long_a <- random_dna(1000)
long_b <- mutate(long_a, 0.08)
reads_n <- 10000
reads_a <- vapply(seq_len(reads_n), function(i) random_dna(150), "")
reads_b <- vapply(reads_a, mutate, "", rate = 0.05, USE.NAMES = FALSE)

# Local scoring, and the same scoring in Biostrings: it charges a gap of k
# positions gapOpening + k * gapExtension, velmora gap_open + (k - 1) * gap_extend.
sc <- list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L)
bs_matrix <- nucleotideSubstitutionMatrix(match = sc$match, mismatch = sc$mismatch,
                                          baseOnly = TRUE)
bs_local <- function(a, b, score_only) {
  pairwiseAlignment(DNAStringSet(a), DNAStringSet(b), type = "local",
                    substitutionMatrix = bs_matrix,
                    gapOpening = sc$gap_open - sc$gap_extend,
                    gapExtension = sc$gap_extend, scoreOnly = score_only)
}
vm_local <- function(a, b, cigar) {
  align_local(a, b, sc$match, sc$mismatch, sc$gap_open, sc$gap_extend, cigar = cigar,
              progress = FALSE)
}
adist_pairs <- function(a, b) mapply(function(x, y) drop(adist(x, y)), a, b, USE.NAMES = FALSE)

# The same answers before any timing.
agree <- function(what, x, y) {
  ok <- identical(as.numeric(x), as.numeric(y))
  cat(sprintf("%-52s %s\n", what, if (ok) "agree" else "DIFFER"))
  if (!ok) quit(status = 1)
}
cat("Checks on the benchmark inputs\n")
edit_long <- align_edit(long_a, long_b, progress = FALSE)$score
agree("edit 1,000 x 1,000: velmora, adist", edit_long, adist(long_a, long_b))
agree("edit 1,000 x 1,000: velmora, stringdist lv", edit_long,
      stringdist(long_a, long_b, method = "lv"))
agree("local 1,000 x 1,000: velmora, Biostrings", vm_local(long_a, long_b, FALSE)$score,
      bs_local(long_a, long_b, TRUE))
edit_reads <- align_edit(reads_a, reads_b, progress = FALSE)$score
agree("edit reads: velmora, stringdist lv", edit_reads,
      stringdist(reads_a, reads_b, method = "lv"))
agree("edit reads (first 500): velmora, adist", edit_reads[1:500],
      adist_pairs(reads_a[1:500], reads_b[1:500]))
agree("local reads: velmora, Biostrings", vm_local(reads_a, reads_b, FALSE)$score,
      bs_local(reads_a, reads_b, TRUE))
cat("\n")

rows <- list()
measure <- function(task, ..., iterations) {
  exprs <- as.list(substitute(list(...)))[-1]
  res <- bench::mark(exprs = exprs, env = parent.frame(), iterations = iterations,
                     check = FALSE, filter_gc = FALSE, memory = FALSE)
  med <- as.numeric(res$median)
  rows[[length(rows) + 1L]] <<- data.frame(task = task, method = names(exprs),
                                           median_s = med, ratio = med / med[1])
}

measure("edit 1,000 x 1,000 (1 pair)",
        "velmora align_edit" = align_edit(long_a, long_b, progress = FALSE),
        "velmora align_edit, cigar = FALSE" = align_edit(long_a, long_b, cigar = FALSE,
                                                         progress = FALSE),
        "base adist" = adist(long_a, long_b),
        "base adist, counts = TRUE" = adist(long_a, long_b, counts = TRUE),
        "stringdist lv" = stringdist(long_a, long_b, method = "lv"),
        iterations = 20)
measure_local <- function(task, a, b, iterations) {
  measure(task,
          "velmora align_local" = vm_local(a, b, TRUE),
          "velmora align_local, cigar = FALSE" = vm_local(a, b, FALSE),
          "Biostrings pairwiseAlignment" = bs_local(a, b, FALSE),
          "Biostrings pairwiseAlignment, scoreOnly" = bs_local(a, b, TRUE),
          iterations = iterations)
}
measure_local("local 1,000 x 1,000 (1 pair)", long_a, long_b, 20)
measure("edit, 10,000 pairs of 150-byte reads",
        "velmora align_edit" = align_edit(reads_a, reads_b, progress = FALSE),
        "velmora align_edit, cigar = FALSE" = align_edit(reads_a, reads_b, cigar = FALSE,
                                                         progress = FALSE),
        "base adist (pair by pair)" = adist_pairs(reads_a, reads_b),
        "stringdist lv" = stringdist(reads_a, reads_b, method = "lv", nthread = 1),
        iterations = 3)
measure_local("local, 10,000 pairs of 150-byte reads", reads_a, reads_b, 3)

table <- do.call(rbind, rows)
cat("Median time of one call; ratio = time / time of the first row of its task\n")
cat("(one thread everywhere; velmora runs serially, stringdist with nthread = 1)\n\n")
print_bench_table(table)
cat(sprintf("\nR %s, velmora %s, stringdist %s, Biostrings %s; %s\n",
            getRversion(), packageVersion("velmora"), packageVersion("stringdist"),
            packageVersion("Biostrings"), cpu_model()))
