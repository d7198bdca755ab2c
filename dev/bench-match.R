# Benchmark of edit_matrix() and edit_match() against stringdist (method
# "lv", one thread and its default threads) and base adist() on the same
# inputs:
#   - all against all of 2,000 reads of 35 bytes (Biostrings' srPhiX174, plus
#     copies with one random substitution), max_dist 3 and 10;
#   - 100 city names with one or two random edits looked up among the
#     distinct names of maps::world.cities, max_dist 2 and 10;
#   - 1,000 strings of 150 bytes (500 random DNA strings and copies with
#     about 2% random edits), all against all and 100 edited copies looked
#     up among them, max_dist 3 and 10.
# The answers are compared before any timing. Prints median times (calls
# over 2 s are timed once) and the ratio of each time to velmora's (above 1:
# velmora is faster). Run through `make bench-match`; VELMORA_BENCH_CORES
# sets the workers of the extra "cores" rows (default 4).
suppressPackageStartupMessages({
  library(velmora)
  library(stringdist)
  library(Biostrings)
  library(maps)
})

source(file.path("dev", "bench-table.R"))
uptime <- function() trimws(sub(".*load average:", "load average:",
                                system("uptime", intern = TRUE)))
cat("Start:", uptime(), "\n")
set.seed(20261217)
cores <- as.integer(Sys.getenv("VELMORA_BENCH_CORES", "4"))
sd_threads <- getOption("sd_num_thread")

# ---- inputs ------------------------------------------------------------------

dna <- c("A", "C", "G", "T")
substitute1 <- function(x) {
  at <- sample(nchar(x), 1)
  substr(x, at, at) <- sample(setdiff(dna, substr(x, at, at)), 1)
  x
}
# One random substitution, insertion or deletion from the alphabet.
edit1 <- function(x, alphabet) {
  ch <- strsplit(x, "")[[1]]
  at <- sample(length(ch), 1)
  switch(sample(3, 1),
         ch[at] <- sample(alphabet, 1),
         ch <- append(ch, sample(alphabet, 1), at),
         if (length(ch) > 1) ch <- ch[-at])
  paste(ch, collapse = "")
}

data(srPhiX174, package = "Biostrings")
phix <- as.character(srPhiX174)
reads <- c(phix, vapply(sample(phix, 2000 - length(phix), TRUE), substitute1, "",
                        USE.NAMES = FALSE))

data(world.cities, package = "maps")
cities <- unique(world.cities$name)
misspelt <- vapply(sample(cities, 100), function(s) {
  s <- edit1(s, letters)
  if (runif(1) < 0.5) edit1(s, letters) else s
}, "", USE.NAMES = FALSE)

random_dna <- function(len) paste(sample(dna, len, TRUE), collapse = "")
mutate <- function(x, rate) {
  for (e in seq_len(rpois(1, rate * nchar(x)))) x <- edit1(x, dna)
  x
}
long_base <- replicate(500, random_dna(150))
long <- c(long_base, vapply(long_base, mutate, "", rate = 0.02, USE.NAMES = FALSE))
long_queries <- vapply(sample(long, 100), mutate, "", rate = 0.02, USE.NAMES = FALSE)

# ---- peers ---------------------------------------------------------------------

capped <- function(m, k) {
  m <- unname(as.matrix(m))
  m[m > k] <- NA
  storage.mode(m) <- "integer"
  m
}
adist_match <- function(x, table, k) {
  d <- adist(x, table, useBytes = TRUE)
  apply(d, 1, function(r) {
    best <- which.min(r)
    if (length(best) && r[best] <= k) best else NA_integer_
  })
}
sd_matrix <- function(x, threads) {
  stringdistmatrix(x, method = "lv", useBytes = TRUE, nthread = threads)
}
sd_match <- function(x, table, k, threads) {
  amatch(x, table, method = "lv", maxDist = k, useBytes = TRUE, nthread = threads)
}

agree <- function(what, x, y) {
  ok <- identical(unname(x), unname(y))
  cat(sprintf("%-58s %s\n", what, if (ok) "agree" else "DIFFER"))
  if (!ok) quit(status = 1)
}

# ---- timing --------------------------------------------------------------------

# Median seconds of `expr`: a first run, then (when it took under 2 s) more
# runs through bench::mark, up to about 5 s in all.
timed <- function(expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  first <- system.time(eval(expr, env))[["elapsed"]]
  if (first > 2) return(first)
  n <- max(3L, min(20L, as.integer(5 / max(first, 1e-3))))
  res <- bench::mark(exprs = list(expr), env = env, iterations = n, check = FALSE,
                     filter_gc = FALSE, memory = FALSE)
  as.numeric(res$median)
}

rows <- list()
measure <- function(task, ...) {
  exprs <- as.list(substitute(list(...)))[-1]
  env <- parent.frame()
  med <- vapply(exprs, function(e) eval(call("timed", e), env), 0)
  rows[[length(rows) + 1L]] <<- data.frame(task = task, method = names(exprs),
                                           median_s = med, ratio = med / med[1])
  cat(sprintf("%-48s done (%s)\n", task, uptime()))
}

threads_label <- sprintf("stringdist, default threads (%d)", sd_threads)

matrix_task <- function(task, x, k, adist_too = TRUE) {
  vm <- edit_matrix(x, max_dist = k, progress = FALSE)
  agree(paste(task, ": velmora, stringdist"), unname(vm), capped(sd_matrix(x, 1), k))
  if (adist_too) agree(paste(task, ": velmora, adist"), unname(vm),
                       capped(adist(x, useBytes = TRUE), k))
  exprs <- list(
    "velmora edit_matrix" = quote(edit_matrix(x, max_dist = k, progress = FALSE)),
    "velmora edit_matrix, cores" = quote(edit_matrix(x, max_dist = k, progress = FALSE,
                                                     cores = cores)),
    "stringdist, nthread = 1" = quote(sd_matrix(x, 1)),
    threads = quote(sd_matrix(x, sd_threads)),
    "base adist" = quote(adist(x, useBytes = TRUE)))
  names(exprs)[4] <- threads_label
  if (!adist_too) exprs[["base adist"]] <- NULL
  do.call(measure, c(list(task), exprs))
}

match_task <- function(task, x, table, k) {
  vm <- edit_match(x, table, max_dist = k, progress = FALSE)
  agree(paste(task, ": velmora, stringdist"), vm, sd_match(x, table, k, 1))
  agree(paste(task, ": velmora, adist"), vm, adist_match(x, table, k))
  exprs <- list(
    "velmora edit_match" = quote(edit_match(x, table, max_dist = k, progress = FALSE)),
    "velmora edit_match, cores" = quote(edit_match(x, table, max_dist = k, progress = FALSE,
                                                   cores = cores)),
    "stringdist amatch, nthread = 1" = quote(sd_match(x, table, k, 1)),
    threads = quote(sd_match(x, table, k, sd_threads)),
    "base adist + which.min" = quote(adist_match(x, table, k)))
  names(exprs)[4] <- sub("stringdist", "stringdist amatch", threads_label)
  do.call(measure, c(list(task), exprs))
}

cat("\nChecks on the benchmark inputs (then timing)\n")
matrix_task("matrix, 2,000 reads of 35 bytes, max_dist 3", reads, 3)
matrix_task("matrix, 2,000 reads of 35 bytes, max_dist 10", reads, 10)
match_task("match, 100 names in 41,074 cities, max_dist 2", misspelt, cities, 2)
match_task("match, 100 names in 41,074 cities, max_dist 10", misspelt, cities, 10)
matrix_task("matrix, 1,000 strings of 150 bytes, max_dist 3", long, 3, adist_too = FALSE)
matrix_task("matrix, 1,000 strings of 150 bytes, max_dist 10", long, 10, adist_too = FALSE)
match_task("match, 100 in 1,000 strings of 150 bytes, max_dist 3", long_queries, long, 3)
match_task("match, 100 in 1,000 strings of 150 bytes, max_dist 10", long_queries, long, 10)

table <- do.call(rbind, rows)
cat("\nMedian time of one call; ratio = time / time of velmora's first row of the task\n")
cat(sprintf("(velmora serial, and with cores = %d; stringdist with 1 and %d threads)\n\n",
            cores, sd_threads))
print_bench_table(table)
cat(sprintf("\nR %s, velmora %s, stringdist %s; %s; %d cores\n",
            getRversion(), packageVersion("velmora"), packageVersion("stringdist"),
            cpu_model(), parallel::detectCores()))
cat("End:", uptime(), "\n")
