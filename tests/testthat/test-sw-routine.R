test_that("the sw routine reproduces the hand-checked alignments", {
  for (i in seq_along(sw_cases())) {
    case <- sw_cases()[[i]]
    label <- case_label(i)
    for (with_cigar in c(TRUE, FALSE)) {
      res <- call_local(case, with_cigar)
      expect_identical(res$score, case$score, info = label)
      expect_true(res$resolved, info = label)
      expect_false(res$too_large, info = label)
      expect_identical(c(res$start_i, res$start_j, res$end_i, res$end_j),
                       c(case$start_i, case$start_j, case$end_i, case$end_j), info = label)
      expected_cigar <- if (with_cigar) case$cigar else NA_character_
      expect_identical(res$cigar, expected_cigar, info = label)
      expect_identical(res$rescore_ok, with_cigar && case$rescore_ok, info = label)
      expect_identical(res$wellformed_ok, with_cigar && case$wellformed_ok, info = label)
    }
  }
})

test_that("grids above the cell limit are declined with too_large", {
  x <- strrep("A", 8192)
  y <- strrep("A", 8191)
  for (res in list(align_sw_one(x, y, 2L, -1L, 3L, 1L, TRUE),
                   align_sw_one(y, x, 2L, -1L, 3L, 1L, TRUE))) {
    expect_identical(res, list(score = NA_integer_, resolved = FALSE, too_large = TRUE,
                               start_i = -1L, start_j = -1L, end_i = -1L, end_j = -1L,
                               cigar = NA_character_, rescore_ok = FALSE,
                               wellformed_ok = FALSE))
  }
})

test_that("parameters reach the kernel in argument order, negatives included", {
  # Only mismatch differs between the two calls: a positive mismatch bonus
  # lets the whole of both strings align.
  expect_identical(align_sw_one("AC", "AG", 1L, 1L, 5L, 5L, TRUE)$cigar, "MX")
  expect_identical(align_sw_one("AC", "AG", 1L, -1L, 5L, 5L, TRUE)$cigar, "M")
  # gap_open and gap_extend: a gap bonus given as a negative penalty.
  res <- align_sw_one("A", "A", 1L, -5L, -2L, 0L, TRUE)
  expect_identical(res$cigar, "D")
  expect_identical(res$score, 2L)
  a <- "AAAAGGAAAA"
  b <- "AAAAAAAA"
  expect_identical(align_sw_one(a, b, 2L, -3L, 3L, 1L, TRUE)$score, 12L)
  expect_identical(align_sw_one(a, b, 2L, -3L, 1L, 3L, TRUE)$score, 14L)
  # NA parameters reach the kernel as the most negative integer, without error.
  res <- align_sw_one("ACGT", "ACGT", 2L, NA, NA, NA, TRUE)
  expect_true(res$resolved)
  expect_true(res$score >= 0L)
})
