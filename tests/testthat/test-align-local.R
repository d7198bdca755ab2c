test_that("align_local mirrors the routine with 1-based coordinates under new names", {
  a <- c("ACGTACGT", "TTGACCA", "ACG", "A", "")
  b <- c("ACGACGT", "GGACA", "TTT", "A", "ACGT")
  x <- align_local(a, b, match = 1, mismatch = -1, gap_open = 2, gap_extend = 1)
  expect_identical(names(x), c("score", "resolved", "too_large", "a_start", "b_start",
                               "a_end", "b_end", "cigar", "rescore_ok", "wellformed_ok",
                               "a", "b"))
  for (i in seq_along(a)) {
    raw <- align_sw_one(a[i], b[i], 1L, -1L, 2L, 1L, TRUE)
    coords <- unlist(raw[c("start_i", "start_j", "end_i", "end_j")])
    coords[coords < 0L] <- NA
    expect_identical(unlist(x[i, c("a_start", "b_start", "a_end", "b_end")]), coords + 1L,
                     ignore_attr = TRUE, info = a[i])
    expect_identical(as.list(x[i, c("score", "resolved", "too_large", "cigar")]),
                     raw[c("score", "resolved", "too_large", "cigar")], ignore_attr = TRUE)
  }
  # Aligned stretches read off with substr() from the 1-based ends.
  ok <- !is.na(x$a_start)
  expect_identical(substr(a, x$a_start, x$a_end)[ok], c("ACGTACGT", "GAC", "A"))
  expect_identical(substr(b, x$b_start, x$b_end)[ok], c("ACGACGT", "GAC", "A"))
})

test_that("coordinates count bytes, and substr() on a string marked as bytes agrees", {
  a <- "h\u00e9llo w\u00f6rld"
  x <- align_local(a, "w\u00f6rl")
  expect_identical(c(x$a_start, x$a_end), c(8L, 12L))
  bytes <- a
  Encoding(bytes) <- "bytes"
  expect_identical(charToRaw(substr(bytes, x$a_start, x$a_end)), charToRaw("w\u00f6rl"))
})

test_that("too large grids and NA pairs are rows, not errors", {
  big <- strrep("A", 8192)
  x <- align_local(c(big, NA, "AC"), c("ACGT", "A", NA), cores = 1)
  expect_identical(x$too_large, c(FALSE, NA, NA))
  y <- align_local(big, strrep("A", 8191))
  expect_identical(y$too_large, TRUE)
  expect_identical(y$score, NA_integer_)
  expect_true(is.na(y$a_start) && is.na(y$cigar))
})

test_that("scores are whole numbers in -63..63 and gap penalties in 0..63, named in the error", {
  for (name in c("match", "mismatch", "gap_open", "gap_extend")) {
    gap <- startsWith(name, "gap_")
    range <- if (gap) "[0, 63]" else "[-63, 63]"
    for (bad in c(list(64, 1.5, NA, c(1, 2), "2", NULL), if (gap) list(-1, -3) else list(-64))) {
      args <- list("ACGT", "ACGT")
      args[name] <- list(bad)
      expect_error(do.call(align_local, args), sprintf("'%s' must be a single whole number in %s", name, range),
                   fixed = TRUE, info = paste(name, format(bad)))
    }
  }
  expect_error(align_local("A", "A", match = 64),
               "63 is the largest magnitude that keeps every score within 32-bit integers",
               fixed = TRUE)
  # A gap bonus stays open to the raw routine.
  expect_identical(align_sw_one("A", "A", 1L, -5L, -2L, 0L, TRUE)$start_i, 1L)
  expect_error(align_local(list("a"), "b"), "'a' must be a character vector")
  # The ends of the range are accepted.
  x <- align_local("ACGT", "ACGT", match = 63, mismatch = -63, gap_open = 63, gap_extend = 63)
  expect_identical(x$score, 63L * 4L)
})

test_that("with gap_open < gap_extend every gap letter is an opening, and rescore_ok flags runs", {
  withr::local_seed(8)
  rand <- function(n) vapply(sample(3:30, n, TRUE), function(k)
    paste(sample(c("A", "C", "G", "T"), k, TRUE), collapse = ""), "")
  runs <- 0L
  for (k in 1:30) {
    p <- list(match = sample(1:6, 1), mismatch = -sample(0:8, 1), gap_open = sample(0:5, 1))
    p$gap_extend <- p$gap_open + sample(1:3, 1)
    x <- do.call(align_local, c(list(rand(100), rand(100)), p))
    built <- nzchar(x$cigar)
    ops <- strsplit(x$cigar[built], "")
    score <- vapply(ops, function(o) sum(c(M = p$match, X = p$mismatch, I = -p$gap_open,
                                           D = -p$gap_open)[o]), 0)
    expect_identical(as.integer(score), x$score[built])
    run <- grepl("II|DD", x$cigar[built])
    expect_identical(x$rescore_ok[built], !run)
    runs <- runs + sum(run)
  }
  expect_gt(runs, 100)
})

test_that("the Biostrings convention in the hints gives Biostrings' scores", {
  skip_if_not_installed("Biostrings")
  a <- "ACGTACGTTTTGGCCAACGTAC"
  b <- "ACGTACGGCCAACGTAC"  # a gap of 4 in the best alignment
  scores <- Biostrings::nucleotideSubstitutionMatrix(match = 2, mismatch = -1, baseOnly = TRUE)
  for (gaps in list(c(3, 1), c(5, 2))) {
    theirs <- Biostrings::pairwiseAlignment(a, b, type = "local", substitutionMatrix = scores,
                                            gapOpening = gaps[1] - gaps[2], gapExtension = gaps[2])
    expect_equal(align_local(a, b, gap_open = gaps[1], gap_extend = gaps[2])$score,
                 Biostrings::score(theirs))
  }
})

test_that("a rewarded mismatch is said once a session, RNA against DNA at each call", {
  said <- get("said", asNamespace("velmora"))
  rm(list = ls(said), envir = said)
  withr::defer(rm(list = ls(said), envir = said))
  expect_warning(x <- align_local("ACGT", "ACCT", mismatch = 1), "'mismatch' is 1: a positive value")
  expect_identical(x$score, 7L)  # legal: the reward counts
  expect_silent(align_local("ACGT", "ACCT", mismatch = 2))
  rna <- "ACGUUGCA"
  for (call in list(quote(align_local(c(rna, NA), "TTACGTTGCA")), quote(align_edit("acgttgca", rna)),
                    quote(align_local(rna, "TTACGTTGCA", strand = "both")))) {
    expect_warning(eval(call), "RNA \\(U, no T\\).*DNA \\(T, no U\\)", info = deparse(call))
  }
  # Text, DNA against DNA, and RNA against RNA are not nucleotides of two kinds.
  for (pair in list(c("UNUSUAL", "TEXT"), c("ACGT", "ACGTT"), c("ACGU", "ACGUU"), c("ACGU", "ACGN"))) {
    expect_silent(align_local(pair[1], pair[2]))
  }
})
