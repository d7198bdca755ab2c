# The goals of edit_pairs() (all pairs within a distance), one run, the
# load beside each row:
#   1. exact: equal to brute force (align_edit() over every pair) over
#      random sets: alphabets of 2-40 letters, lengths 0-60, max_dist 0-12,
#      repeats, NA, "", UTF-8 and Latin-1;
#   2. 3x10^4 names with typos at max_dist 2: at least 50x faster than
#      stringdist's stringdistmatrix(nthread = 1) over 2,000-row blocks (the
#      blocks are timed on the first VELMORA_BENCH_BLOCKS of 15, default 2,
#      and the whole extrapolated; their pairs are compared);
#   3. a cross join of 2x10^4 queries against 1.4x10^5 entries at max_dist 1
#      within 20 s, the best distance per query as edit_match()'s;
#   4. 10^6 barcodes of 16 bases (10^5 one substitution from another) at
#      max_dist 1: within 2 minutes and 1.5 GB of R heap serial (a fresh
#      process), and with cores = 8 at least 4x faster.
# Names: maps' world.cities names and people's names of two words of
# Debian's wamerican list, with 1-2 random edits on a fifth of them.
suppressPackageStartupMessages({
  library(velmora)
  library(stringdist)
})
uptime <- function() trimws(sub(".*load average:", "load", system("uptime", intern = TRUE)))
cat("Start:", uptime(), "\n")
set.seed(20261217)
goals <- list()
goal <- function(task, value, target, met) {
  goals[[length(goals) + 1L]] <<- met
  cat(sprintf("%-58s %-28s goal %-18s %s  %s\n", task, value, target,
              if (met) "MET" else "NOT MET", uptime()))
}
elapsed <- function(expr) system.time(expr)[["elapsed"]]
# VELMORA_BENCH_PART = "exact", "names", "cross" or "barcodes" runs that part only.
part <- Sys.getenv("VELMORA_BENCH_PART", "")
runs <- function(name) part %in% c("", name)

# ---- 1. exact ----------------------------------------------------------------------

source("tests/testthat/helper-strings.R")  # random_strings()
brute <- function(x, y, k, same) {
  g <- expand.grid(i = seq_along(x), j = seq_along(y))
  if (same) g <- g[g$i < g$j, ]
  d <- align_edit(x[g$i], y[g$j], max_dist = k, cigar = FALSE, progress = FALSE)$score
  keep <- !is.na(d)
  out <- data.frame(x = g$i[keep], y = g$j[keep], dist = d[keep])
  out <- out[order(out$x, out$y), ]
  rownames(out) <- NULL
  out
}
sets <- if (runs("exact")) 300 else 0
equal <- 0
t0 <- proc.time()[["elapsed"]]
for (r in seq_len(sets)) {
  utf8 <- r %% 5 == 0
  alphabet <- if (utf8) c("a", "b", "\u00e9", "\u00fc", "\u00df", "\u4e2d") else
    c(letters, LETTERS, 0:9)[seq_len(sample(2:40, 1))]
  k <- sample(0:12, 1)
  max_len <- sample(c(5, 15, 30, 60), 1)
  x <- random_strings(sample(5:60, 1), alphabet, max_len, k + 2L)
  y <- random_strings(sample(5:60, 1), alphabet, max_len, k + 2L)
  if (utf8) y[seq(1, length(y), 3)] <- iconv(y[seq(1, length(y), 3)], "UTF-8", "latin1")
  ok <- identical(edit_pairs(x, max_dist = k, progress = FALSE), brute(x, x, k, TRUE)) &&
    identical(edit_pairs(x, y, max_dist = k, progress = FALSE), brute(x, y, k, FALSE))
  equal <- equal + ok
  if (!ok) cat("DIFFER: set", r, "k", k, "\n")
}
if (sets) goal(sprintf("1. exact: %d random sets (self and cross)", sets),
     sprintf("%d equal (%.0f s)", equal, proc.time()[["elapsed"]] - t0), "all equal",
     equal == sets)

# ---- names -------------------------------------------------------------------------

data(world.cities, package = "maps")
cities <- unique(world.cities$name)
words <- readLines("/usr/share/dict/american-english", encoding = "UTF-8")
words <- words[!grepl("'", words)]
typo <- function(s) {
  ch <- strsplit(s, "")[[1]]
  for (e in seq_len(sample(1:2, 1))) {
    at <- sample(length(ch), 1)
    switch(sample(3, 1),
           ch[at] <- sample(letters, 1),
           ch <- append(ch, sample(letters, 1), at),
           if (length(ch) > 2) ch <- ch[-at])
  }
  paste(ch, collapse = "")
}
title <- tools::toTitleCase
people <- function(n) {
  paste(sample(title(words[nchar(words) %in% 3:8]), n, TRUE),
        sample(title(words[nchar(words) %in% 4:10]), n, TRUE))
}
with_typos <- function(base, n) {
  sample(c(base, vapply(sample(base, n - length(base), TRUE), typo, "", USE.NAMES = FALSE)))
}
names_30k <- with_typos(unique(c(sample(cities, 12000), people(12000))), 30000)

# ---- 2. names against stringdist ------------------------------------------------------

if (runs("names")) {
cat(sprintf("\n3x10^4 names: %s bytes (median %d); candidates per string, after the segment lookups:\n",
            paste(range(nchar(names_30k, "bytes")), collapse = "-"),
            as.integer(median(nchar(names_30k, "bytes")))))
u <- unique(names_30k)
Encoding(u) <- "bytes"
state <- velmora:::pipeline_state(u, u, 2L, "pairs", TRUE, FALSE, seq_along(u))
found <- velmora:::segment_lookups(seq_along(u), state)
print(quantile(found$size, c(0.5, 0.9, 0.99, 1)))
cat(sprintf("  %.0f candidates in all, %.1f%% of the length band's pairs\n", sum(found$size),
            100 * sum(found$size) / sum(as.double(found$band))))
ours <- c(elapsed(p <- edit_pairs(names_30k, max_dist = 2, progress = FALSE)),
          elapsed(edit_pairs(names_30k, max_dist = 2, progress = FALSE)),
          elapsed(edit_pairs(names_30k, max_dist = 2, progress = FALSE)))
cat(sprintf("  edit_pairs(): %d pairs, %.2f s (median of 3)  %s\n", nrow(p), median(ours),
            uptime()))
blocks <- as.integer(Sys.getenv("VELMORA_BENCH_BLOCKS", "2"))
peer <- 0
same <- TRUE
for (b in seq_len(blocks)) {
  rows <- (b - 1L) * 2000L + seq_len(2000L)
  peer <- peer + elapsed(m <- stringdistmatrix(names_30k[rows], names_30k, method = "lv",
                                               nthread = 1, useBytes = TRUE))
  at <- which(m <= 2, arr.ind = TRUE)
  at <- at[rows[at[, 1]] < at[, 2], , drop = FALSE]
  theirs <- paste(rows[at[, 1]], at[, 2], m[at])
  mine <- p[p$x %in% rows, ]
  same <- same && setequal(theirs, paste(mine$x, mine$y, mine$dist))
  cat(sprintf("  stringdistmatrix() block %d: %.1f s, same pairs: %s  %s\n", b,
              elapsed_b <- peer, same, uptime()))
}
peer_all <- peer / blocks * 15
goal("2. 3x10^4 names, max_dist 2, vs stringdist in blocks",
     sprintf("%.2f s vs %.0f s: %.0fx", median(ours), peer_all, peer_all / median(ours)),
     ">= 50x, same pairs", same && peer_all / median(ours) >= 50)
}

# ---- 3. cross join ---------------------------------------------------------------------

if (runs("cross")) {
entries <- unique(c(cities, words))[seq_len(140000)]
queries <- vapply(sample(entries, 20000), typo, "", USE.NAMES = FALSE)
cross_s <- elapsed(cross <- edit_pairs(queries, entries, max_dist = 1, progress = FALSE))
match_s <- elapsed(near <- edit_match(queries, entries, max_dist = 1, dist = TRUE,
                                      progress = FALSE))
best <- rep(NA_integer_, length(queries))
mins <- tapply(cross$dist, cross$x, min)
best[as.integer(names(mins))] <- as.integer(mins)
cat(sprintf("\nCross join: %d pairs; edit_match() of the same queries %.2f s\n", nrow(cross),
            match_s))
goal("3. cross join 2x10^4 x 1.4x10^5, max_dist 1",
     sprintf("%.2f s, best equal: %s", cross_s, identical(best, near$dist)),
     "<= 20 s, equal", cross_s <= 20 && identical(best, near$dist))
}

# ---- 4. barcodes -------------------------------------------------------------------

if (runs("barcodes")) {
dna <- c("A", "C", "G", "T")
base <- vapply(seq_len(9e5), function(i) paste(sample(dna, 16, TRUE), collapse = ""), "")
src <- sample(base, 1e5)
substitute1 <- function(s) {
  at <- sample(16, 1)
  substr(s, at, at) <- sample(setdiff(dna, substr(s, at, at)), 1)
  s
}
barcodes <- sample(c(base, vapply(src, substitute1, "", USE.NAMES = FALSE)))
saveRDS(barcodes, file <- tempfile(fileext = ".rds"))
rm(base, src, barcodes)
fresh <- function(cores) {
  code <- sprintf(paste(
    ".libPaths(c(%s, .libPaths()));",
    "suppressPackageStartupMessages(library(velmora)); x <- readRDS('%s');",
    "if (%d > 1) invisible(edit_pairs(x[1:2], cores = %d));",
    "invisible(gc(reset = TRUE)); before <- sum(gc()[, 2]);",
    "s <- system.time(p <- edit_pairs(x, max_dist = 1, cores = %d,",
    "progress = FALSE))[['elapsed']];",
    "cat(s, sum(gc()[, 6]) - before, nrow(p), '\\n')"),
    paste(deparse(.libPaths()), collapse = ""), file, cores, cores, cores)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}
serial <- fresh(1L)
goal("4. 10^6 barcodes, max_dist 1, serial",
     sprintf("%.1f s, heap %.0f MB, %.0f pairs", serial[1], serial[2], serial[3]),
     "<= 120 s, 1536 MB", serial[1] <= 120 && serial[2] <= 1536)
eight <- fresh(8L)
goal("4. 10^6 barcodes, max_dist 1, cores = 8",
     sprintf("%.1f s: %.2fx serial", eight[1], serial[1] / eight[1]), ">= 4x",
     serial[1] / eight[1] >= 4)
}

cat(sprintf("\n%d of %d goals met\n", sum(unlist(goals)), length(goals)))
cat(sprintf("R %s, velmora %s, stringdist %s; %d cores\n", getRversion(),
            packageVersion("velmora"), packageVersion("stringdist"), parallel::detectCores()))
cat("End:", uptime(), "\n")
