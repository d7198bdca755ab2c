# Reads against a set of references (align_reads()): run through
# `make bench-reads`. Prints, with the machine's load:
# 1. one 150-base read against 2 Mb (one sequence): align_reads() with
#    cores = 1 and 8, and align_local(strand = "both") today;
# 2. serial time a read, align_reads() against align_local(strand = "both")
#    on one 2 Mb reference (VELMORA_READS_SERIAL reads, default 20);
# 3. 1,000 reads of 150 bases against 2 Mb in three sequences, serial and
#    cores = 8 (VELMORA_READS_MANY reads, default 1000; the goal: 5x);
# 4. the size of the result of 10^4 reads against 2 Mb (VELMORA_READS_SIZE
#    reads, aligned with VELMORA_READS_SIZE_CORES cores, default 8), in
#    memory and saved with saveRDS(),
#    beside what align_local() carries (a copy of the reference a row).
# Medians of VELMORA_READS_RUNS runs (default 3) where a figure is a time of
# a small job; the large jobs run once. Workers are started before timing.
suppressPackageStartupMessages(library(velmora))

runs <- as.integer(Sys.getenv("VELMORA_READS_RUNS", "3"))
n_serial <- as.integer(Sys.getenv("VELMORA_READS_SERIAL", "20"))
n_many <- as.integer(Sys.getenv("VELMORA_READS_MANY", "1000"))
n_size <- as.integer(Sys.getenv("VELMORA_READS_SIZE", "10000"))
cores <- 8L
size_cores <- as.integer(Sys.getenv("VELMORA_READS_SIZE_CORES", "8"))
set.seed(1)
dna <- function(n) rawToChar(sample(charToRaw("ACGT"), n, TRUE))
genome <- c(chr = dna(2e6))
three <- c(chr1 = dna(1.2e6), chr2 = dna(5e5), plasmid = dna(3e5))
# Reads of 150 bases from both strands with 1% substitutions.
reads_from <- function(refs, n) {
  from <- sample(length(refs), n, TRUE, prob = nchar(refs))
  start <- vapply(from, function(k) sample(nchar(refs[[k]]) - 150L, 1L), 1L)
  bytes <- lapply(seq_len(n), function(i) {
    b <- charToRaw(substr(refs[[from[i]]], start[i], start[i] + 149L))
    hit <- sample(150L, 2L)
    b[hit] <- sample(charToRaw("ACGT"), 2L, TRUE)
    rawToChar(b)
  })
  reads <- unlist(bytes)
  minus <- runif(n) < 0.5
  reads[minus] <- vapply(reads[minus], function(s) {
    rawToChar(rev(charToRaw(chartr("ACGT", "TGCA", s))))
  }, "", USE.NAMES = FALSE)
  stats::setNames(reads, sprintf("read%05d", seq_len(n)))
}
median_secs <- function(expr, times = runs) {
  expr <- substitute(expr)
  env <- parent.frame()
  stats::median(vapply(seq_len(times), function(i) {
    gc()
    system.time(eval(expr, env))[["elapsed"]]
  }, 0))
}
mb <- function(bytes) sprintf("%.1f MB", bytes / 2^20)
cat(sprintf("velmora %s, %s; %d cores; load: %s\n", packageVersion("velmora"),
            format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"), parallel::detectCores(),
            trimws(sub(".*load average:", "", system("uptime", intern = TRUE)))))
options(velmora.progress = FALSE)
invisible(align_reads(dna(150), c(x = dna(1e4)), cores = cores))  # workers started

cat("\n1. One 150-base read against 2 Mb (median of", runs, "runs)\n")
one <- reads_from(genome, 1L)
t1 <- median_secs(align_reads(one, genome, cores = 1))
t8 <- median_secs(align_reads(one, genome, cores = cores))
tl <- median_secs(align_local(one, genome, strand = "both"))
cat(sprintf("   align_reads() cores = 1: %.3f s; cores = %d: %.3f s (%.1fx)\n", t1, cores, t8,
            t1 / t8))
cat(sprintf("   align_local(strand = \"both\"), serial: %.3f s\n", tl))

cat(sprintf("\n2. Serial, %d reads against one 2 Mb sequence: seconds a read\n", n_serial))
some <- reads_from(genome, n_serial)
ts_reads <- median_secs(align_reads(some, genome, cores = 1))
ts_local <- median_secs(align_local(some, genome, strand = "both"))
cat(sprintf("   align_reads() %.4f s, align_local(strand = \"both\") %.4f s: ratio %.2f\n",
            ts_reads / n_serial, ts_local / n_serial, ts_reads / ts_local))

cat(sprintf("\n3. %d reads of 150 bases against 2 Mb in three sequences (once each)\n", n_many))
many <- reads_from(three, n_many)
tm1 <- system.time(x1 <- align_reads(many, three, cores = 1))[["elapsed"]]
tm8 <- system.time(x8 <- align_reads(many, three, cores = cores))[["elapsed"]]
cat(sprintf("   serial %.1f s, cores = %d %.1f s: %.1fx (goal 5x); results identical: %s\n",
            tm1, cores, tm8, tm1 / tm8, identical(x1, x8)))

cat(sprintf("\n4. The result of %d reads against 2 Mb (cores = %d)\n", n_size, size_cores))
lots <- reads_from(genome, n_size)
tz <- system.time(x <- align_reads(lots, genome, cores = size_cores))[["elapsed"]]
file <- tempfile(fileext = ".rds")
saveRDS(x, file)
per_row <- as.numeric(nchar(genome, "bytes"))
cat(sprintf(paste("   aligned in %.0f s; object.size %s, saveRDS %s; the reads alone %s;",
                  "a copy of the reference a row (align_local()'s column b) would serialise %s more\n"), tz,
            mb(as.numeric(object.size(x))), mb(file.size(file)),
            mb(as.numeric(object.size(unname(lots)))), mb(per_row * (n_size - 1))))
unlink(file)
