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
# velmora is faster). Run through `make bench-match`; VELMORA_BENCH_WORKERS
# sets the size of the socket cluster of the extra velmora rows (default 4;
# the cluster is started before the timing, forked workers are dear on some
# virtual machines).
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
workers <- as.integer(Sys.getenv("VELMORA_BENCH_WORKERS", "4"))
cl <- parallel::makePSOCKcluster(workers)
invisible(parallel::clusterCall(cl, .libPaths, .libPaths()))
invisible(parallel::clusterCall(cl, loadNamespace, "velmora"))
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
  cat(sprintf("%-90s %s (%s)\n", what, if (ok) "agree" else "DIFFER", uptime()))
  if (!ok) quit(status = 1)
}

# ---- timing --------------------------------------------------------------------

# Each method runs once, timed; its answer (`check` turns its value into the
# form of velmora's) must equal velmora's before it is timed again. Calls
# under 2 s are then repeated through bench::mark, up to about 5 s in all,
# and the median is kept. A call with a `reuse` key runs once for all the
# tasks that name it: the peers' matrices have no cap, so the same call
# serves both max_dist rows.
done_before <- new.env()
timed <- function(expr, env, reuse) {
  if (!is.null(reuse) && !is.null(done_before[[reuse]])) return(done_before[[reuse]])
  first <- system.time(value <- eval(expr, env))[["elapsed"]]
  med <- first
  if (first <= 2) {
    n <- max(3L, min(20L, as.integer(5 / max(first, 1e-3))))
    med <- as.numeric(bench::mark(exprs = list(expr), env = env, iterations = n,
                                  check = FALSE, filter_gc = FALSE, memory = FALSE)$median)
  }
  out <- list(value = value, median = med)
  if (!is.null(reuse)) done_before[[reuse]] <- out
  out
}

rows <- list()
# `methods`: a list of list(name, expr, check, reuse); the first is velmora's.
measure <- function(task, methods, env = parent.frame()) {
  med <- numeric(length(methods))
  for (m in seq_along(methods)) {
    run <- timed(methods[[m]]$expr, env, methods[[m]]$reuse)
    answer <- methods[[m]]$check(run$value)
    if (m == 1L) reference <- answer
    agree(sprintf("%s: %s", task, methods[[m]]$name), answer, reference)
    med[m] <- run$median
  }
  rows[[length(rows) + 1L]] <<- data.frame(
    task = task, method = vapply(methods, `[[`, "", "name"), median_s = med,
    ratio = med / med[1])
}
method <- function(name, expr, check = identity, reuse = NULL) {
  list(name = name, expr = substitute(expr), check = check, reuse = reuse)
}

matrix_task <- function(task, x, k, data, adist_too = TRUE) {
  cap <- function(m) capped(m, k)
  methods <- list(
    method("velmora edit_matrix", edit_matrix(x, max_dist = k, progress = FALSE), unname),
    method(sprintf("velmora edit_matrix, cluster of %d", workers),
           edit_matrix(x, max_dist = k, progress = FALSE, cl = cl), unname),
    method("stringdist, nthread = 1", sd_matrix(x, 1), cap, paste(data, "sd1")),
    method(sprintf("stringdist, default threads (%d)", sd_threads),
           sd_matrix(x, sd_threads), cap, paste(data, "sdn")),
    if (adist_too) method("base adist", adist(x, useBytes = TRUE), cap, paste(data, "adist")))
  measure(task, Filter(Negate(is.null), methods))
}

match_task <- function(task, x, table, k) {
  methods <- list(
    method("velmora edit_match", edit_match(x, table, max_dist = k, progress = FALSE)),
    method(sprintf("velmora edit_match, cluster of %d", workers),
           edit_match(x, table, max_dist = k, progress = FALSE, cl = cl)),
    method("stringdist amatch, nthread = 1", sd_match(x, table, k, 1)),
    method(sprintf("stringdist amatch, default threads (%d)", sd_threads),
           sd_match(x, table, k, sd_threads)),
    method("base adist + which.min", adist_match(x, table, k)))
  measure(task, methods)
}

cat("\nEach method's answer against velmora's (then its timing)\n")
matrix_task("matrix, 2,000 reads of 35 bytes, max_dist 3", reads, 3, "reads")
matrix_task("matrix, 2,000 reads of 35 bytes, max_dist 10", reads, 10, "reads")
match_task("match, 100 names in 41,074 cities, max_dist 2", misspelt, cities, 2)
match_task("match, 100 names in 41,074 cities, max_dist 10", misspelt, cities, 10)
matrix_task("matrix, 1,000 strings of 150 bytes, max_dist 3", long, 3, "long", adist_too = FALSE)
matrix_task("matrix, 1,000 strings of 150 bytes, max_dist 10", long, 10, "long",
            adist_too = FALSE)
match_task("match, 100 in 1,000 strings of 150 bytes, max_dist 3", long_queries, long, 3)
match_task("match, 100 in 1,000 strings of 150 bytes, max_dist 10", long_queries, long, 10)

table <- do.call(rbind, rows)
cat("\nMedian time of one call; ratio = time / time of velmora's first row of the task\n")
cat("(stringdistmatrix() and adist() have no cap: one call serves both max_dist rows)\n")
cat(sprintf("(velmora serial, and on a socket cluster of %d; stringdist with 1 and %d threads)\n\n",
            workers, sd_threads))
print_bench_table(table)
cat(sprintf("\nR %s, velmora %s, stringdist %s; %s; %d cores\n",
            getRversion(), packageVersion("velmora"), packageVersion("stringdist"),
            cpu_model(), parallel::detectCores()))
parallel::stopCluster(cl)
cat("End:", uptime(), "\n")
