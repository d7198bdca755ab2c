# The goals of edit_match() and edit_matrix() against stringdist (method
# "lv", one thread, useBytes = TRUE), one run, with the load beside each row:
#   - lookups: {41,074 distinct maps::world.cities names, the 104,334 words
#     of Debian's wamerican list} x {short queries of 3-6 letters, long of
#     16-23} x {half near an entry (one or two random edits of one), all
#     random letters} x max_dist {2, 5, 10}, 100 queries a cell; and a
#     handful of queries in state.name;
#   - matrices: 3,000 city names of 5-12 letters (a third one-substitution
#     copies) and 5,000 barcodes of 12 bases (half one-substitution copies)
#     at max_dist 1, 2, 3, 5; at the default cap (511) on 1,000 of each,
#     beside the bare routine loop over the same pairs;
#   - the memory a 5,000-string matrix allocates, beside the matrix itself.
# Answers are compared before timing (the run stops on a difference). A
# call over 1 s is timed once, shorter ones take the median of up to 10.
# ratio = stringdist's time / velmora's: at least 1 means the goal is met
# (at least 0.5 for matrices at max_dist 5; at most 1.2 for the default
# cap's time over the bare loop's).
suppressPackageStartupMessages({
  library(velmora)
  library(stringdist)
  library(maps)
})
uptime <- function() trimws(sub(".*load average:", "load", system("uptime", intern = TRUE)))
cat("Start:", uptime(), "\n")
set.seed(20261217)

seconds <- function(expr, env = parent.frame()) {
  expr <- substitute(expr)
  first <- system.time(eval(expr, env))[["elapsed"]]
  if (first > 1) return(first)
  n <- max(2L, min(9L, as.integer(2 / max(first, 1e-3))))
  median(c(first, replicate(n, system.time(eval(expr, env))[["elapsed"]])))
}
rows <- list()
report <- function(task, ours, theirs, goal) {
  ratio <- theirs / ours
  rows[[length(rows) + 1L]] <<- data.frame(task = task, velmora_s = ours, peer_s = theirs,
                                           ratio = ratio, goal = goal, load = uptime())
  cat(sprintf("%-62s velmora %9.4f s  peer %9.4f s  ratio %6.2f  (goal %s)  %s\n",
              task, ours, theirs, ratio, goal, uptime()))
}
same_or_stop <- function(task, a, b) {
  if (!identical(unname(a), unname(b))) {
    cat("DIFFER:", task, "\n")
    quit(status = 1)
  }
}

# ---- inputs --------------------------------------------------------------------

data(world.cities, package = "maps")
cities <- unique(world.cities$name)
words <- readLines("/usr/share/dict/american-english", encoding = "UTF-8")
random_word <- function(lo, hi) paste(sample(letters, sample(lo:hi, 1), TRUE), collapse = "")
edit1 <- function(x, alphabet) {
  ch <- strsplit(x, "")[[1]]
  at <- sample(length(ch), 1)
  switch(sample(3, 1),
         ch[at] <- sample(alphabet, 1),
         ch <- append(ch, sample(alphabet, 1), at),
         if (length(ch) > 1) ch <- ch[-at])
  paste(ch, collapse = "")
}
near <- function(table, lo, hi) {
  pool <- table[nchar(table) >= lo & nchar(table) <= hi]
  vapply(sample(pool, 1), function(s) {
    s <- edit1(s, letters)
    if (runif(1) < 0.5) edit1(s, letters) else s
  }, "", USE.NAMES = FALSE)
}
queries <- function(table, lo, hi, half) {
  vapply(seq_len(100), function(i) {
    if (half && i %% 2 == 0) near(table, lo, hi) else random_word(lo, hi)
  }, "")
}

# VELMORA_BENCH_PART = "match" or "matrix" runs only that part.
part <- Sys.getenv("VELMORA_BENCH_PART", "")

# ---- lookups -------------------------------------------------------------------

cat("\nLookups (100 queries a cell): edit_match() against amatch()\n")
tables <- if (part != "matrix") list(cities = cities, words = words) else list()
for (tname in names(tables)) {
  table <- tables[[tname]]
  for (len in list(c(3, 6), c(16, 23))) {
    for (half in c(TRUE, FALSE)) {
      x <- queries(table, len[1], len[2], half)
      for (k in c(2, 5, 10)) {
        task <- sprintf("match %s, %d-%d letters, %s, max_dist %d", tname, len[1], len[2],
                        if (half) "half near" else "none near", k)
        ours <- edit_match(x, table, max_dist = k, progress = FALSE)
        same_or_stop(task, ours, amatch(x, table, method = "lv", maxDist = k,
                                        nthread = 1, useBytes = TRUE))
        report(task, seconds(edit_match(x, table, max_dist = k, progress = FALSE)),
               seconds(amatch(x, table, method = "lv", maxDist = k, nthread = 1,
                              useBytes = TRUE)), ">= 1")
      }
    }
  }
}
few <- c("Nebraska", "Texs", "Nw York", "Oregan", "Calfornia")
for (k in if (part != "matrix") c(2, 10)) {
  task <- sprintf("match 5 queries in state.name, max_dist %d", k)
  same_or_stop(task, edit_match(few, state.name, max_dist = k, progress = FALSE),
               amatch(few, state.name, method = "lv", maxDist = k, nthread = 1, useBytes = TRUE))
  report(task, seconds(edit_match(few, state.name, max_dist = k, progress = FALSE)),
         seconds(amatch(few, state.name, method = "lv", maxDist = k, nthread = 1,
                        useBytes = TRUE)), ">= 1")
}

# ---- matrices ------------------------------------------------------------------

substitute1 <- function(x, alphabet) {
  at <- sample(nchar(x), 1)
  substr(x, at, at) <- sample(setdiff(alphabet, substr(x, at, at)), 1)
  x
}
mid <- cities[nchar(cities) >= 5 & nchar(cities) <= 12 & !grepl("[^ -~]", cities)]
city_base <- sample(mid, 2000)
city_set <- c(city_base, vapply(sample(city_base, 1000), substitute1, "", alphabet = letters,
                                USE.NAMES = FALSE))
dna <- c("A", "C", "G", "T")
bar_base <- replicate(2500, paste(sample(dna, 12, TRUE), collapse = ""))
bar_set <- c(bar_base, vapply(bar_base, substitute1, "", alphabet = dna, USE.NAMES = FALSE))

capped <- function(m, k) {
  m <- unname(as.matrix(m))
  m[m > k] <- NA
  storage.mode(m) <- "integer"
  m
}
cat("\nMatrices: edit_matrix() against stringdistmatrix()\n")
sets <- list(`3,000 city names` = city_set, `5,000 barcodes` = bar_set)
if (part == "match") sets <- list()
for (sname in names(sets)) {
  x <- sets[[sname]]
  peer_s <- system.time(full <- stringdistmatrix(x, method = "lv", nthread = 1,
                                                 useBytes = TRUE))[["elapsed"]]
  full <- as.matrix(full)
  for (k in c(1, 2, 3, 5)) {
    task <- sprintf("matrix %s, max_dist %d", sname, k)
    ours_s <- system.time(m <- edit_matrix(x, max_dist = k, progress = FALSE))[["elapsed"]]
    same_or_stop(task, m, capped(full, k))
    report(task, ours_s, peer_s, if (k <= 3) ">= 1" else ">= 0.5")
  }
  rm(full)
  # The default cap: every pair is aligned; against the bare loop of the
  # routine over the same pairs (i < j).
  y <- x[seq_len(1000)]
  pairs <- which(upper.tri(matrix(0, 1000, 1000)), arr.ind = TRUE)
  a <- y[pairs[, 1]]
  b <- y[pairs[, 2]]
  loop_s <- system.time(for (p in seq_along(a)) align_one(a[p], b[p], 511L, FALSE))[["elapsed"]]
  ours_s <- system.time(m <- edit_matrix(y, progress = FALSE))[["elapsed"]]
  same_or_stop("default cap", m[upper.tri(m)][order(pairs[, 1])],
               m[pairs][order(pairs[, 1])])
  report(sprintf("matrix 1,000 of the %s, default cap, vs bare loop", sname), ours_s, loop_s,
         ">= 0.83")
}

if (part != "match") {
# In a fresh R process: in this one, earlier large objects have raised the
# collector's thresholds, so that garbage would count as use.
cat("\nMemory of the matrix of 5,000 barcodes (R's heap at its peak, fresh process)\n")
saveRDS(bar_set, barcodes <- tempfile(fileext = ".rds"))
for (k in c(3, 5)) {
  code <- sprintf(paste(
    "suppressPackageStartupMessages(library(velmora)); x <- readRDS('%s');",
    "invisible(gc(reset = TRUE)); before <- sum(gc()[, 2]);",
    "m <- edit_matrix(x, max_dist = %d, progress = FALSE); peak <- sum(gc()[, 6]);",
    "size <- as.numeric(object.size(m)) / 2^20;",
    "cat(sprintf('max_dist %d: the matrix %%.0f MB; beside it at the peak %%.0f MB\\n',",
    "size, peak - before - size))"), barcodes, k, k)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  cat(out, sprintf("(%s)\n", uptime()))
}
}

table <- do.call(rbind, rows)
cat(sprintf("\n%d of %d goals met\n", sum(ifelse(table$goal == ">= 0.5", table$ratio >= 0.5,
                                                  ifelse(table$goal == ">= 0.83",
                                                         table$ratio >= 1 / 1.2,
                                                         table$ratio >= 1))), nrow(table)))
cat(sprintf("R %s, velmora %s, stringdist %s; %d cores\n", getRversion(),
            packageVersion("velmora"), packageVersion("stringdist"), parallel::detectCores()))
cat("End:", uptime(), "\n")
