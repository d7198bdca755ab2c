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

test_that("row names are the names of a, else those of b, on every strand", {
  # A named genome must not lend its names to reads aligned against it.
  genome <- c(chr1 = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGG")
  reads <- c(r1 = "ACAGATTACACCGG", r2 = "TTAAGGCCTTAACCG")
  cases <- list(
    list(reads, genome, c("r1", "r2")),
    list(unname(reads), genome, c("1", "2")),
    list(reads, unname(genome), c("r1", "r2")),
    list(unname(reads), c(g1 = genome[[1]], g2 = "TTAAGG"), c("g1", "g2")),
    list(reads, c(g1 = genome[[1]], g2 = "TTAAGG"), c("r1", "r2")),
    list(reads[1], c(g1 = genome[[1]], g2 = "TTAAGG"), c("g1", "g2")),
    list(c(r1 = "ACAG", "TTAA", r1 = "GATT"), genome, c("r1", "2", "r1.1"))
  )
  aligners <- list(
    edit = function(a, b) align_edit(a, b),
    "+" = function(a, b) align_local(a, b),
    "-" = function(a, b) align_local(a, b, strand = "-"),
    both = function(a, b) align_local(a, b, strand = "both"))
  for (k in seq_along(cases)) {
    for (name in names(aligners)) {
      got <- row.names(aligners[[name]](cases[[k]][[1]], cases[[k]][[2]]))
      expect_identical(got, cases[[k]][[3]], info = sprintf("case %d, %s", k, name))
    }
  }
})

# A reverse complement written independently of the package's.
revcomp <- function(x) {
  vapply(strsplit(chartr("ACGTacgt", "TGCAtgca", x), ""),
         function(s) paste(rev(s), collapse = ""), "")
}

random_dna <- function(n, k) {
  vapply(seq_len(n), function(i) paste(sample(c("A", "C", "G", "T"), k, TRUE), collapse = ""), "")
}

# Reads drawn from both strands of `genome` with substitutions and 1-base
# indels, and some reads from nowhere.
simulate_reads <- function(genome, n, len = 60L) {
  starts <- sample(nchar(genome) - len - 5L, n, TRUE)
  reads <- substring(genome, starts, starts + len - 1L)
  reads <- vapply(strsplit(reads, ""), function(s) {
    for (k in sample(length(s), 3L)) s[k] <- sample(c("A", "C", "G", "T"), 1L)
    if (runif(1) < 0.3) s <- s[-sample(length(s), 1L)]
    if (runif(1) < 0.3) s <- append(s, "A", sample(length(s), 1L))
    paste(s, collapse = "")
  }, "")
  minus <- runif(n) < 0.5
  reads[minus] <- revcomp(reads[minus])
  junk <- runif(n) < 0.1
  reads[junk] <- random_dna(sum(junk), len)
  list(reads = reads, minus = minus & !junk, junk = junk)
}

test_that("align_local(strand = 'both') keeps the better strand, positions on the forward reference", {
  # IUPAC codes swap with their case kept; other bytes stay; the bytes reverse.
  x <- align_local("ACGTUacgtuRYKMBVDHNSWrykmbvdhnsw-!x", "A", strand = "-")
  expect_identical(x$a, "x!-wsndhbvkmryWSNDHBVKMRYaacgtAACGT")
  expect_identical(x$strand, "-")
  withr::local_seed(11)
  genome <- random_dna(1, 2000)
  sim <- simulate_reads(genome, 60)
  reads <- c(stats::setNames(sim$reads, paste0("q", 1:60)), pal = "ACGTACGTACGT", none = NA)
  both <- align_local(reads, genome, strand = "both")
  fwd <- align_local(reads, genome)
  rc <- revcomp(reads)
  rc[is.na(reads)] <- NA
  rev <- align_local(rc, genome)
  minus <- !is.na(rev$score) & (is.na(fwd$score) | rev$score > fwd$score)
  expect_identical(both$strand, ifelse(minus, "-", ifelse(is.na(fwd$score), NA, "+")))
  expect_identical(minus[1:60][!sim$junk], sim$minus[!sim$junk])
  expected <- fwd
  expected[minus, ] <- rev[minus, ]
  expect_identical(row.names(both), names(reads))
  expect_identical(names(both), append(names(fwd), "strand", match("too_large", names(fwd))))
  for (col in names(fwd)) expect_identical(both[[col]], expected[[col]], info = col)
  # A palindrome scores the same on both strands: the tie keeps "+".
  expect_identical(both["pal", "strand"], "+")
  expect_identical(fwd["pal", "score"], rev["pal", "score"])
  # One read against many references is recycled as without strands.
  many <- align_local("ACGTTGCA", c(r1 = "TTTGCAACGTTT", r2 = "ACGTTGCA"), strand = "both")
  expect_identical(row.names(many), c("r1", "r2"))
  expect_identical(many$strand, c("-", "+"))
  for (bad in list("x", c("+", "-"), NA, 1)) {
    expect_error(align_local("A", "A", strand = bad), "'strand' must be \"+\", \"-\" or \"both\"",
                 fixed = TRUE)
  }
})

# Fields of the records of a SAM file, header left out.
sam_records <- function(path) {
  lines <- readLines(path)
  strsplit(lines[!startsWith(lines, "@")], "\t", fixed = TRUE)
}

test_that("write_sam() writes strands, unmapped reads and qualities as SAM stores them", {
  genome <- c("chr1 a test sequence" = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGG")
  reads <- c("r1 lane=1" = "ACAGATTACACCGG", r2 = "TTAAGGCCTTAACCG", r3 = "TTTTTTTT",
             r4 = NA, r5 = "")
  qual <- c("ABCDEFGHIJKLMN", "ABCDEFGHIJKLMNO", "!!!!!!!!", NA, "")
  x <- align_local(reads, genome, strand = "both")
  dir <- withr::local_tempdir()
  sam <- file.path(dir, "out.sam")
  write_sam(x, sam, genome, qualities = qual, min_score = 20)
  lines <- readLines(sam)
  expect_identical(lines[1:2], c("@HD\tVN:1.6\tSO:unsorted", "@SQ\tSN:chr1\tLN:40"))
  expect_match(lines[3], "^@PG\tID:velmora\tPN:velmora\tVN:[0-9.]+\tCL:align_local\\(match = 2, .*strand = \"both\"\\)$")
  rec <- sam_records(sam)
  expect_identical(rec[[1]], c("r1", "0", "chr1", "5", "255", "14M", "*", "0", "0",
                               "ACAGATTACACCGG", "ABCDEFGHIJKLMN", "AS:i:28", "NM:i:0"))
  # The minus strand: SEQ reverse-complemented, QUAL reversed, POS forward.
  expect_identical(rec[[2]], c("r2", "16", "chr1", "24", "255", "15M", "*", "0", "0",
                               revcomp(reads[[2]]), "ONMLKJIHGFEDCBA", "AS:i:30", "NM:i:0"))
  # Below min_score, missing or empty: unmapped, as sequenced.
  expect_identical(rec[[3]], c("r3", "4", "*", "0", "0", "*", "*", "0", "0", "TTTTTTTT", "!!!!!!!!"))
  expect_identical(rec[[4]][c(1:6, 10:11)], c("r4", "4", "*", "0", "0", "*", "*", "*"))
  expect_identical(rec[[5]][c(1:2, 10:11)], c("r5", "4", "*", "*"))
  # An unmapped read chosen on the minus strand is written as sequenced.
  low <- align_local(c(u = "CCGGTGTAATC"), genome, strand = "both")
  expect_identical(low$strand, "-")
  write_sam(low, sam, genome, min_score = 30, append = FALSE)
  expect_identical(sam_records(sam)[[1]][c(2, 10:11)], c("4", "CCGGTGTAATC", "*"))
  # Appending: the header once, then each chunk's records.
  write_sam(x[1:2, ], sam, genome, mapq = c(7, 9), min_score = 20)
  expect_identical(sum(startsWith(readLines(sam), "@")), 3L)
  expect_identical(vapply(sam_records(sam), `[`, "", 5L), c("0", "7", "9"))
  write_sam(x[0, ], sam, genome, append = FALSE)
  expect_identical(length(readLines(sam)), 3L)
  # The reads as sequenced, when the aligned ones were changed, and mismatch
  # and gap counts in NM: 1 mismatch, 1 inserted base.
  y <- align_local(c(r = "acagattGacaCccgg"), tolower(genome))
  expect_error(write_sam(y, sam, genome, min_score = 1),
               "row 1 of 'x' was aligned against a sequence that is not in 'reference'")
  y <- align_local(c(r = "ACAGATTGACACCCGG"), genome)
  write_sam(y, sam, genome, reads = c(r = "acagattGacaCccgg"), min_score = 1, append = FALSE)
  expect_identical(sam_records(sam)[[1]][c(6, 10, 12:13)],
                   c("7M1I7M1S", "acagattGacaCccgg", "AS:i:22", "NM:i:2"))
  con <- file(file.path(dir, "con.sam"), "w")
  write_sam(x, con, genome, header = FALSE, min_score = 20)
  close(con)
  expect_identical(length(readLines(file.path(dir, "con.sam"))), 5L)

  bad <- list(
    list(quote(write_sam(align_edit("A", "A"), sam, genome)), "'x' must be a result of align_local()"),
    list(quote(write_sam(x, sam, unname(genome))), "'reference' must hold one or more named"),
    list(quote(write_sam(x, sam, genome, header = TRUE)), "use append = FALSE"),
    list(quote(write_sam(x, stdout(), genome)), "'header' must be TRUE or FALSE when"),
    list(quote(write_sam(x, sam, genome, mapq = 256)), "'mapq' must be whole numbers"),
    list(quote(write_sam(structure(x, velmora = NULL), sam, genome)),
         "'x' does not say its match score: give 'min_score'"),
    list(quote(write_sam(x, sam, genome, min_score = 0)), "'min_score' must be whole numbers"),
    list(quote(write_sam(x, sam, genome, qualities = c("I", qual[-1]))),
         "the qualities of read 1 must be one byte per base (14), not 1"),
    list(quote(write_sam(x, sam, genome, reads = reads[-1])), "'reads' must hold one read per row"),
    list(quote(write_sam(x, sam, genome, reads = c("ACAGATTAC", reads[-1]))),
         "read 1 of 'reads' is 9 bytes long"),
    list(quote(write_sam(align_local(c(x = "ACAGA!TACACC"), genome), sam, genome)),
         "read 1 holds a byte that SAM does not allow"),
    list(quote(write_sam(align_local(c("@x" = "ACAG"), genome), sam, genome)),
         "read name 1 (\"@x\") is not a valid SAM name"),
    list(quote(write_sam(align_local("ACAGATTACACCGG", genome, cigar = FALSE), sam, genome,
                         min_score = 1)),
         "'x' must hold the alignments")
  )
  for (case in bad) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  # Qualities that come with Biostrings' FASTQ readers.
  skip_if_not_installed("Biostrings")
  fastq <- file.path(dir, "reads.fq")
  writeLines(rbind(paste0("@", names(reads)[1:3]), reads[1:3], "+", qual[1:3]), fastq)
  readers <- list(
    scaled = function(f) Biostrings::readQualityScaledDNAStringSet(f),
    mcols = function(f) Biostrings::readDNAStringSet(f, format = "fastq", with.qualities = TRUE))
  for (name in names(readers)) {
    given <- suppressWarnings(readers[[name]](fastq))
    write_sam(align_local(given, genome, strand = "both"), sam, list(chr1 = genome[[1]]),
              reads = given, min_score = 20, append = FALSE)
    expect_identical(vapply(sam_records(sam), `[`, "", 11L),
                     c(qual[1], "ONMLKJIHGFEDCBA", qual[3]), info = name)
  }
})

# The MD tag of an alignment, from its op string and the reference stretch.
md_tag <- function(ops, ref) {
  ops <- strsplit(ops, "")[[1]]
  ref <- strsplit(ref, "")[[1]]
  out <- character()
  run <- 0L
  j <- 0L
  prev <- ""
  for (op in ops) {
    if (op != "I") j <- j + 1L
    if (op == "M") run <- run + 1L
    if (op == "X") {
      out <- c(out, run, ref[j])
      run <- 0L
    }
    if (op == "D") {
      out <- c(out, if (prev == "D") ref[j] else c(run, "^", ref[j]))
      run <- 0L
    }
    prev <- op
  }
  paste(c(out, run), collapse = "")
}

test_that("reads from both strands, written in chunks, read back through samtools and GenomicAlignments", {
  skip_on_cran()
  samtools <- Sys.which("samtools")
  skip_if(!nzchar(samtools), "samtools is not installed")
  withr::local_seed(23)
  dir <- withr::local_tempdir()
  genome <- c("phi random genome" = random_dna(1, 3000))
  sim <- simulate_reads(genome, 150)
  ids <- sprintf("read%03d sample=1", 1:150)
  qual <- vapply(nchar(sim$reads), function(k) intToUtf8(sample(33:73, k, TRUE)), "")
  fastq <- file.path(dir, "reads.fq")
  writeLines(rbind(paste0("@", ids), sim$reads, "+", qual), fastq)
  ref <- file.path(dir, "genome.fa")
  writeLines(c(">phi", genome), ref)
  sam <- file.path(dir, "reads.sam")
  # Chunks of 64 reads, as a FASTQ file too large for memory would be read.
  if (requireNamespace("ShortRead", quietly = TRUE)) {
    stream <- ShortRead::FastqStreamer(fastq, n = 64)
    repeat {
      chunk <- ShortRead::yield(stream)
      if (length(chunk) == 0L) break
      x <- align_local(ShortRead::sread(chunk), genome, strand = "both")
      write_sam(x, sam, genome, reads = chunk)
    }
    close(stream)
  } else {
    for (k in split(seq_along(ids), (seq_along(ids) - 1L) %/% 64L)) {
      write_sam(align_local(stats::setNames(sim$reads[k], ids[k]), genome, strand = "both"),
                sam, genome, qualities = qual[k])
    }
  }
  x <- alignment_stats(align_local(stats::setNames(sim$reads, ids), genome, strand = "both"))
  mapped <- x$score >= nchar(x$a)
  expect_identical(x$strand[mapped & !sim$junk], ifelse(sim$minus, "-", "+")[mapped & !sim$junk])
  expect_gt(sum(mapped & x$strand == "-"), 40)
  expect_gt(sum(!mapped), 5)
  expect_true(all(mapped[!sim$junk]))
  expect_true(any(grepl("[ID]", x$cigar[mapped])) && any(grepl("S", sam_cigar(x)[mapped])))

  run <- function(...) {
    err <- file.path(dir, "stderr")
    out <- suppressWarnings(system2(samtools, c(...), stdout = TRUE, stderr = err))
    expect_null(attr(out, "status"))
    expect_identical(readLines(err), character())
    out
  }
  run("quickcheck", sam)
  back <- utils::read.delim(text = run("view", sam), header = FALSE, colClasses = "character",
                            quote = "")
  expect_identical(back$V1, sprintf("read%03d", 1:150))
  expect_identical(back$V2, as.character(ifelse(mapped, ifelse(x$strand == "-", 16L, 0L), 4L)))
  expect_identical(as.integer(back$V4), ifelse(mapped, x$b_start, 0L))
  expect_identical(back$V6, ifelse(mapped, sam_cigar(x), "*"))
  expect_identical(back$V10, ifelse(mapped, x$a, sim$reads))
  minus <- mapped & x$strand == "-"
  expect_identical(back$V11[minus], velmora:::reverse_bytes(qual[minus]))
  expect_identical(back$V11[!minus], qual[!minus])
  # samtools' own NM and MD against the genome equal those of the op strings.
  filled <- run("calmd", sam, ref)
  filled <- strsplit(filled[!startsWith(filled, "@")][mapped], "\t", fixed = TRUE)
  tag <- function(name) vapply(filled, function(f) sub(".*:", "", grep(name, f, value = TRUE)), "")
  s <- x[mapped, ]
  expect_identical(as.integer(tag("^NM:i:")), s$mismatches + s$inserted + s$deleted)
  expect_identical(tag("^MD:Z:"), mapply(md_tag, s$cigar, substr(s$b, s$b_start, s$b_end),
                                         USE.NAMES = FALSE))
  bam <- file.path(dir, "reads.bam")
  sorted <- file.path(dir, "sorted.bam")
  run("view", "-b", "-o", bam, sam)
  run("sort", "-o", sorted, bam)
  run("index", sorted)
  expect_true(file.exists(paste0(sorted, ".bai")))
  skip_if_not_installed("GenomicAlignments")
  got <- as.data.frame(GenomicAlignments::readGAlignments(sorted, use.names = TRUE))
  got <- got[sprintf("read%03d", which(mapped)), ]
  expect_identical(got$start, x$b_start[mapped])
  expect_identical(got$end, x$b_end[mapped])
  expect_identical(got$cigar, sam_cigar(x)[mapped])
  expect_identical(as.character(got$strand), x$strand[mapped])
})

test_that("write_sam() opens a closed connection once, appends only to SAM with the same references", {
  genome <- c(chr1 = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGG")
  x <- align_local(c(r1 = "ACAGATTACACCGG", r2 = "TTAAGGCCTTAACCG"), genome, strand = "both")
  dir <- withr::local_tempdir()
  path <- file.path(dir, "a.sam")
  # A connection made but not opened: the header once, then both calls' records.
  for (rows in list(1:2, 2)) {
    con <- file(path)
    write_sam(x[rows, ], con, genome)
    close(con)
  }
  lines <- readLines(path)
  expect_identical(sum(startsWith(lines, "@")), 3L)
  expect_identical(sub("\t.*", "", lines[!startsWith(lines, "@")]), c("r1", "r2", "r2"))
  con <- file(path)
  write_sam(x, con, genome, append = FALSE)
  expect_false(isOpen(con))
  close(con)
  expect_identical(length(readLines(path)), 5L)
  con <- pipe("cat")
  expect_error(write_sam(x, con, genome), "a pipe connection that is not open: open it first")
  close(con)
  # Appending checks what is there: refused, and the file left as it was.
  other <- file.path(dir, "notes.txt")
  writeLines("my notes", other)
  plain <- file.path(dir, "plain.sam")
  write_sam(x, plain, genome)
  zipped <- file.path(dir, "z.sam.gz")
  write_sam(x, zipped, genome)
  refused <- list(
    list(other, genome, "does not start with a SAM header"),
    list(path, c(chr2 = genome[[1]]), "declares other references than 'reference'"),
    list(path, c(chr1 = paste0(genome[[1]], "A")), "(chr1 40 there; chr1 41 here"),
    list(path, c(genome, chr2 = "ACGT"), "declares other references"),
    list(gzfile(plain), genome, "holds plain text: a compressed stream"),
    list(file(zipped), genome, "is gzip-compressed: plain text appended after it"))
  for (case in refused) {
    target <- case[[1]]
    where <- if (is.character(target)) target else summary(target)$description
    before <- readBin(where, "raw", 1e5)
    expect_error(write_sam(align_local("ACAGATTACACCGG", case[[2]]), target, case[[2]],
                           min_score = 1),
                 case[[3]], fixed = TRUE, info = where)
    expect_identical(readBin(where, "raw", 1e5), before, info = where)
    if (!is.character(target)) close(target)
  }
  # A .gz path is written compressed, and appended to as gzip members.
  expect_identical(readBin(zipped, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  write_sam(x[1, ], zipped, genome)
  con <- gzfile(zipped)
  write_sam(x, con, genome)
  close(con)
  con <- gzfile(zipped)
  unzipped <- readLines(con)
  close(con)
  expect_identical(sum(startsWith(unzipped, "@")), 3L)
  expect_identical(length(unzipped), 3L + 5L)
  samtools <- Sys.which("samtools")
  skip_if(!nzchar(samtools), "samtools is not installed")
  expect_identical(length(system2(samtools, c("view", zipped), stdout = TRUE)), 5L)
})

test_that("reads against several references: one @SQ each, records that samtools reads back", {
  skip_on_cran()
  samtools <- Sys.which("samtools")
  skip_if(!nzchar(samtools), "samtools is not installed")
  withr::local_seed(41)
  dir <- withr::local_tempdir()
  refs <- c("chrA first" = random_dna(1, 2500), chrB = random_dna(1, 1500), pl = random_dna(1, 600))
  sims <- lapply(seq_along(refs), function(k) simulate_reads(refs[[k]], 30))
  reads <- unlist(lapply(sims, `[[`, "reads"))
  names(reads) <- sprintf("read%02d", seq_along(reads))
  origin <- rep(c("chrA", "chrB", "pl"), each = 30)
  junk <- unlist(lapply(sims, `[[`, "junk"))
  qual <- vapply(nchar(reads), function(k) intToUtf8(sample(33:73, k, TRUE)), "")
  x <- align_reads(reads, refs)
  sam <- file.path(dir, "reads.sam")
  # Written in two chunks, the second appended under the first's header.
  write_sam(x[1:40, ], sam, qualities = qual[1:40])
  write_sam(x[41:90, ], sam, refs, qualities = qual[41:90])
  fasta <- file.path(dir, "refs.fa")
  writeLines(rbind(paste0(">", sub(" .*", "", names(refs))), refs), fasta)
  run <- function(...) {
    out <- suppressWarnings(system2(samtools, c(...), stdout = TRUE, stderr = TRUE))
    expect_null(attr(out, "status"))
    out
  }
  header <- run("view", "-H", sam)
  expect_identical(grep("^@SQ", header, value = TRUE),
                   sprintf("@SQ\tSN:%s\tLN:%d", c("chrA", "chrB", "pl"), nchar(refs)))
  back <- utils::read.delim(text = run("view", sam), header = FALSE, colClasses = "character",
                            quote = "")
  mapped <- back$V2 != "4"
  expect_true(all(mapped[!junk]))
  expect_identical(back$V3[!junk], origin[!junk])
  expect_identical(as.integer(back$V4[mapped]), x$b_start[mapped])
  # samtools' NM against each record's own reference equals the op strings'.
  filled <- run("calmd", sam, fasta)
  filled <- strsplit(filled[!startsWith(filled, "@")][mapped], "\t", fixed = TRUE)
  nm <- as.integer(vapply(filled, function(f) sub("NM:i:", "", grep("^NM:i:", f, value = TRUE)),
                          ""))
  s <- alignment_stats(x)[mapped, ]
  expect_identical(nm, s$mismatches + s$inserted + s$deleted)
})
