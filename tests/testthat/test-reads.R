random_dna <- function(n, k) {
  vapply(seq_len(n), function(i) paste(sample(c("A", "C", "G", "T"), k, TRUE), collapse = ""), "")
}

# A reverse complement written independently of the package's.
revcomp <- function(x) {
  vapply(strsplit(chartr("ACGTacgt", "TGCAtgca", x), ""),
         function(s) paste(rev(s), collapse = ""), "")
}

# Reads of `len` bases cut from the references, half of them reverse
# complemented, with substitutions away from their ends (so that the whole
# read aligns), and where each came from.
cut_reads <- function(refs, n, len = 60L) {
  from <- sample(length(refs), n, TRUE)
  start <- vapply(from, function(k) sample(nchar(refs[[k]]) - len, 1L), 1L)
  reads <- substring(refs[from], start, start + len - 1L)
  reads <- vapply(strsplit(reads, ""), function(s) {
    for (k in sample(6:(len - 6L), 2L)) s[k] <- setdiff(c("A", "C", "G", "T"), s[k])[1L]
    paste(s, collapse = "")
  }, "")
  minus <- runif(n) < 0.5
  reads[minus] <- revcomp(reads[minus])
  list(reads = stats::setNames(reads, sprintf("q%02d", seq_len(n))), ref = names(refs)[from],
       start = start, strand = ifelse(minus, "-", "+"))
}

test_that("align_reads() places simulated reads, equal to the best of align_local() per reference and strand", {
  withr::local_seed(31)
  refs <- c(chrA = random_dna(1, 3000), chrB = random_dna(1, 2000), plasmid = random_dna(1, 800))
  sim <- cut_reads(refs, 40)
  reads <- c(sim$reads, junk = random_dna(1, 60), none = NA, empty = "")
  x <- align_reads(reads, refs)
  expect_identical(row.names(x), names(reads))
  expect_identical(x$reference[1:40], sim$ref)
  expect_identical(x$strand[1:40], sim$strand)
  expect_identical(x$b_start[1:40], sim$start)
  expect_true(all(x$rescore_ok[1:41] & x$wellformed_ok[1:41]))
  # The best over references and strands, the first reference and "+" on a tie.
  each <- lapply(refs, function(r) align_local(reads, r, strand = "both"))
  scores <- sapply(each, `[[`, "score")
  expect_identical(x$score, apply(scores, 1, function(s) if (all(is.na(s))) NA else max(s)))
  won <- apply(scores, 1, function(s) if (all(is.na(s))) NA else which.max(s))
  expect_identical(x$reference, names(refs)[won])
  for (col in setdiff(names(each[[1]]), "b")) {
    expected <- vapply(seq_along(reads), function(i) {
      if (is.na(won[i])) NA_character_ else as.character(each[[won[i]]][[col]][i])
    }, "")
    expect_identical(as.character(x[[col]]), expected, info = col)
  }
  # One strand only; and the same answer when every pair runs in windows.
  plus <- align_reads(reads, refs, strand = "+")
  expect_identical(plus$score, apply(sapply(refs, function(r) align_local(reads, r)$score), 1,
                                     function(s) if (all(is.na(s))) NA else max(s)))
  minus <- align_reads(reads[1:40], refs, strand = "-")
  expect_identical(minus$strand, rep("-", 40))
  expect_identical(minus$score[sim$strand == "-"], x$score[1:40][sim$strand == "-"])
  withr::with_options(list(velmora.window_cells = 20000), {
    expect_identical(align_reads(reads, refs), x)
  })
  # Passes of a few references at a time give the same answer.
  withr::with_options(list(velmora.reads_pairs_per_pass = 90), {
    expect_identical(align_reads(reads, refs), x)
  })
})

test_that("align_reads() holds the references once, through [, rbind(), views and SAM", {
  withr::local_seed(32)
  refs <- c(one = random_dna(1, 20000), two = random_dna(1, 20000), three = random_dna(1, 20000))
  sim <- cut_reads(refs, 40)
  x <- align_reads(sim$reads, refs)
  small <- x[1:20, ]
  # The size grows with the reads, not with the references times the reads.
  size <- function(v) as.numeric(object.size(v))
  expect_lt(size(x) - size(small), 20 * 1000)
  expect_lt(size(x), size(refs) + 40 * 1000)
  expect_lt(length(serialize(x, NULL)), sum(nchar(refs)) + 40 * 1000)
  # Every view reaches the row's reference through the result.
  i <- which(x$strand == "-")[1]
  v <- alignment(x[c(i, 1), ], 1)
  expect_identical(v$b, refs[[x$reference[i]]])
  expect_identical(format(v)[2:4], format(alignment(align_local(sim$reads[i], v$b,
                                                                strand = "-")))[2:4])
  pdf(NULL)
  expect_identical(plot(alignment(x, 2), word = 4), alignment(x, 2))
  dev.off()
  expect_identical(alignment_stats(x)$mismatches, rep(2L, 40))
  bound <- rbind(x[21:40, ], small)
  expect_identical(attr(bound, "velmora")$references, refs)
  expect_identical(as.data.frame(bound[c(21:40, 1:20), ]), as.data.frame(x))
  # Parts against different sets keep every reference; a name for two
  # sequences is refused.
  other <- align_reads(sim$reads[1:3], c(extra = refs[["one"]]))
  both <- rbind(small, other)
  expect_identical(attr(both, "velmora")$references, c(refs, extra = refs[["one"]]))
  expect_identical(alignment(both, 21)$b, refs[["one"]])
  clash <- align_reads(sim$reads[1:3], c(one = "ACGTACGTACGT"))
  expect_error(rbind(small, clash), "name different sequences 'one'")
})

test_that("ignore_case compares ASCII letters without case and reports the strings as given", {
  withr::local_seed(33)
  ref <- random_dna(1, 600)
  # Half the read's stretch soft-masked in the reference.
  masked <- paste0(substr(ref, 1, 200), tolower(substr(ref, 201, 260)), substr(ref, 261, 600))
  read <- substr(ref, 231, 290)
  decoy <- c(decoy = paste0(substr(read, 1, 40), random_dna(1, 100)))
  refs <- c(decoy, genome = masked)
  plain <- align_reads(c(r = read), refs)
  folded <- align_reads(c(r = read), refs, ignore_case = TRUE)
  expect_identical(plain$reference, "decoy")
  expect_identical(folded$reference, "genome")
  expect_identical(c(folded$score, folded$b_start), c(120L, 231L))
  expect_identical(alignment(folded)$b, masked)
  expect_identical(trimws(format(alignment(folded))[3]), strrep("|", 60))
  # The same scores and ops as on upper-cased strings; the input's bytes kept.
  a <- c(x = "acgTTgca", y = "GATTACA", z = NA, w = "caf\u00e9")
  b <- c("ACGTTGCA", "gattaca", "A", "CAF\u00c9")
  upper <- function(x) chartr("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", x)
  for (f in list(align_local, align_edit)) {
    got <- f(a, b, ignore_case = TRUE)
    want <- f(upper(a), upper(b))
    expect_identical(got$score, want$score)
    expect_identical(got$cigar, want$cigar)
    expect_identical(got$a, unname(a))
    expect_identical(got$b, b)
    expect_true(attr(got, "velmora")$ignore_case)
    expect_identical(trimws(format(alignment(got, 1))[3]), "||||||||")
  }
  # In windows too: their self-checks compare without case.
  withr::with_options(list(velmora.window_cells = 5000), {
    long <- align_local(tolower(read), masked, ignore_case = TRUE)
  })
  cols <- c("score", "b_start", "cigar", "rescore_ok", "wellformed_ok")
  expect_identical(as.list(long)[cols], as.list(align_local(read, toupper(masked)))[cols])
  expect_identical(long$a, tolower(read))
  # Only ASCII letters fold: the accent's bytes differ, NA stays, marks stay.
  expect_identical(align_edit("\u00e9", "\u00c9", ignore_case = TRUE)$score, 1L)
  latin <- "caf\xe9"
  Encoding(latin) <- "latin1"
  folded <- velmora:::fold_case(c(k = latin, NA, "aZ"))
  expect_identical(Encoding(folded), c("latin1", "unknown", "unknown"))
  expect_identical(charToRaw(folded[[1]]), as.raw(c(0x43, 0x41, 0x46, 0xe9)))
  expect_identical(names(folded), c("k", "", ""))
  expect_identical(unname(folded[2:3]), c(NA, "AZ"))
  expect_error(align_local("a", "A", ignore_case = NA), "'ignore_case' must be TRUE or FALSE")
})

test_that("reads too long for an exact alignment: one warning with the bound, too_large rows, SAM tag", {
  skip_on_cran()
  withr::local_seed(34)
  params <- list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L)
  bound <- velmora:::longest_exact_read(params)
  # The bound the help states for these scores.
  expect_identical(bound, 4728)
  # Past the cell limit with reads past the bound.
  long_ref <- random_dna(1, 15000)
  short_ref <- random_dna(1, 150)
  refs <- c(long = long_ref, short = short_ref)
  # Reads that match almost nothing (score 2): up to the bound they are
  # aligned, past it not; a copy of the reference past it still is.
  poor <- function(k) paste0(strrep("N", k - 1), "A")
  reads <- c(fits = poor(bound), over = poor(bound + 1), over2 = poor(bound + 30),
             copy = substr(long_ref, 101, 100 + bound + 5))
  expect_warning(x <- align_reads(reads, refs),
                 "^2 reads are too long .* every read up to 4,728 bytes is aligned exactly")
  expect_identical(x$too_large, c(FALSE, TRUE, TRUE, FALSE))
  expect_identical(is.na(x$score), c(FALSE, TRUE, TRUE, FALSE))
  expect_true(all(is.na(unlist(x[2:3, c("reference", "strand", "a_start", "cigar")]))))
  expect_identical(x$score[c(1, 4)], c(2L, 2L * nchar(reads[["copy"]])))
  # The bound is that of align_local(): a pair past it is too_large there too.
  expect_identical(align_local(reads, long_ref)$too_large, x$too_large)
  # Against the short reference alone the grid fits whole: no warning.
  expect_silent(y <- align_reads(reads, refs["short"]))
  expect_false(any(y$too_large))
  sam <- withr::local_tempfile(fileext = ".sam")
  write_sam(x, sam)
  records <- strsplit(grep("^@", readLines(sam), invert = TRUE, value = TRUE), "\t")
  expect_identical(vapply(records, `[`, "", 2), c("4", "4", "4", "0"))
  expect_identical(lengths(records), c(11L, 12L, 12L, 13L))
  expect_identical(vapply(records[2:3], `[`, "", 12), rep("YU:Z:too_large", 2))
})

test_that("align_reads() refuses what it cannot use, with messages that say what to do", {
  cases <- list(
    list(quote(align_reads("ACGT", c(a = "ACGT", a = "TTTT"))), "names the sequence 'a' twice"),
    list(quote(align_reads("ACGT", c(a = "ACGT", b = NA))), "one or more sequences, none NA"),
    list(quote(align_reads("ACGT", character())), "one or more sequences, none NA"),
    list(quote(align_reads("ACGT", "ACGT", strand = "x")), "'strand' must be"),
    list(quote(align_reads("ACGT", "ACGT", match = 99)), "'match' must be a single whole"),
    list(quote(align_reads(1:3, "ACGT")), "'reads' must be a character vector"),
    list(quote(align_reads("ACGT", "ACGT", gapOpen = 2)), "did you mean 'gap_open'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  # Unnamed references are numbered; no reads give no rows.
  x <- align_reads(c("ACGTAC", "TTTTGG"), c("GTACGTACGT", "CCAAAA"))
  expect_identical(x$reference, c("1", "2"))
  expect_identical(nrow(align_reads(character(), c(r = "ACGT"))), 0L)
})
