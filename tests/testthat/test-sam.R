test_that("sam_cigar() soft-clips the unaligned ends of the read in local alignments", {
  reads <- c(inner = "TTACGTACGA", whole = "ACGTACG", end = "GGGG", gap = "CCCACGTTACGCC",
             none = "NNNN")
  x <- align_local(c(reads, na = NA), "CCCACGTACGCCC")
  expect_identical(x$cigar[1:5], c("MMMMMMM", "MMMMMMM", "M", "MMMMMMIMMMMMM", ""))
  expect_identical(x$a_start[1:4], c(3L, 1L, 1L, 1L))
  expect_identical(sam_cigar(x), c("2S7M1S", "7M", "1M3S", "6M1I6M", NA, NA))
  expect_identical(sam_cigar(x, eqx = TRUE)[1], "2S7=1S")
  # Whatever the alignment, the CIGAR accounts for every byte of the read.
  withr::local_seed(5)
  rand <- function(n, k) vapply(seq_len(n), function(i)
    paste(sample(c("A", "C", "G", "T"), k, TRUE), collapse = ""), "")
  ref <- rand(1, 300)
  r <- rand(50, 40)
  y <- align_local(r, ref, cigar = TRUE)
  # Clips, pairs and insertions consume the read; deletions do not.
  read_ops <- gsub("D", "", cigar_from_sam(gsub("([0-9]+)S", "\\1M", sam_cigar(y))))
  read_len <- nchar(read_ops)
  expect_identical(read_len[!is.na(read_len)], nchar(r)[y$score > 0])
  # Edit alignments: no clips, and I is a byte of the read a.
  e <- align_edit(c("ACGTT", "AGT"), c("AGT", "ACGTT"))
  expect_identical(e$cigar, c("MDMDM", "MIMIM"))
  expect_identical(sam_cigar(e), c("1M1I1M1I1M", "1M1D1M1D1M"))
  bad <- list(
    list(quote(sam_cigar(data.frame(cigar = "M"))), "'x' must be a result"),
    list(quote(sam_cigar(x, eqx = NA)), "'eqx' must be TRUE or FALSE"),
    list(quote(sam_cigar(x[, 1:10])), "'x' must keep the columns cigar, a, a_start, a_end")
  )
  for (case in bad) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("a SAM file of phiX174 reads reads back through samtools with the same fields", {
  skip_on_cran()
  skip_if_not_installed("Biostrings")
  samtools <- Sys.which("samtools")
  skip_if(!nzchar(samtools), "samtools is not installed")
  env <- new.env()
  utils::data("srPhiX174", "phiX174Phage", package = "Biostrings", envir = env)
  # Rebuilt from their letters: subsetting these objects needs Biostrings
  # attached, which the test does not do.
  reads <- as.character(env$srPhiX174)[1:300]
  reads <- Biostrings::DNAStringSet(stats::setNames(reads, sprintf("read%03d", seq_along(reads))))
  genome <- Biostrings::DNAString(as.character(env$phiX174Phage)[[1]])
  x <- align_local(reads, genome)
  mapped <- !is.na(x$score) & x$score >= 30L
  cigar <- sam_cigar(x)
  expect_true(any(mapped & grepl("S", cigar)))
  expect_gt(sum(mapped), 100)
  dir <- withr::local_tempdir()
  sam <- file.path(dir, "reads.sam")
  ref <- file.path(dir, "phiX174.fa")
  writeLines(c(">phiX174", as.character(genome)), ref)
  fields <- data.frame(
    QNAME = row.names(x), FLAG = ifelse(mapped, 0L, 4L), RNAME = ifelse(mapped, "phiX174", "*"),
    POS = ifelse(mapped, x$b_start, 0L), MAPQ = ifelse(mapped, 60L, 0L),
    CIGAR = ifelse(mapped, cigar, "*"), RNEXT = "*", PNEXT = 0L, TLEN = 0L,
    SEQ = x$a, QUAL = "*")
  writeLines(c("@HD\tVN:1.6\tSO:unsorted", sprintf("@SQ\tSN:phiX174\tLN:%d", length(genome)),
               do.call(paste, c(fields, sep = "\t"))), sam)
  run <- function(...) {
    err <- file.path(dir, "stderr")
    out <- suppressWarnings(system2(samtools, c(...), stdout = TRUE, stderr = err))
    expect_null(attr(out, "status"))
    expect_identical(readLines(err), character())
    out
  }
  back <- utils::read.delim(text = run("view", sam), header = FALSE, colClasses = "character")
  expect_identical(back$V1, fields$QNAME)
  expect_identical(as.integer(back$V4), fields$POS)
  expect_identical(back$V6, fields$CIGAR)
  # samtools' own edit count of each alignment against the genome (NM)
  # equals the mismatches and gap bytes the op string holds.
  filled <- run("calmd", sam, ref)
  filled <- filled[!startsWith(filled, "@")]
  nm <- as.integer(sub(".*\tNM:i:([0-9]+).*", "\\1", filled[mapped]))
  s <- alignment_stats(x)[mapped, ]
  expect_identical(nm, s$mismatches + s$inserted + s$deleted)
})
