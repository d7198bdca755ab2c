test_that("alignment_stats() counts by its definitions for both aligners", {
  e <- alignment_stats(align_edit(c("saturday", "", "abc", NA), c("sunday", "", "xyz", "a"),
                                  max_dist = 3))
  # saturday/sunday is MDDMXMMM: the two D are bytes of a alone.
  expect_identical(e$matches, c(5L, 0L, 0L, NA))
  expect_identical(e$mismatches, c(1L, 0L, 3L, NA))
  expect_identical(e$inserted, c(2L, 0L, 0L, NA))
  expect_identical(e$deleted, c(0L, 0L, 0L, NA))
  expect_equal(e$percent_identity, c(62.5, NA, 0, NA))
  expect_s3_class(e, "velmora_alignments")
  l <- alignment_stats(align_local(c("GATTACAGATTACA", "AAA", "ACGTTTACGT"),
                                   c("GATTACGATTAACA", "CCC", "ACGTACCGT")))
  expect_identical(l$cigar[c(1, 3)], c("MMMMMMIMMMMDMMM", "MMMIMXXMMM"))  # I: a byte of a alone
  expect_identical(l$matches, c(13L, 0L, 7L))
  expect_identical(l$mismatches, c(0L, 0L, 2L))
  expect_identical(l$inserted, c(1L, 0L, 1L))
  expect_identical(l$deleted, c(1L, 0L, 0L))
  expect_equal(l$percent_identity, c(100 * 13 / 15, NA, 70))
  expect_identical(l$matches[2], 0L)
  expect_error(alignment_stats(data.frame(cigar = "M")), "'x' must be a result")
  expect_error(alignment_stats(l[, c("score", "resolved")]), "column cigar")
})

test_that("alignment_stats() agrees with the scores and stretches of random alignments", {
  withr::local_seed(11)
  rand <- function(n) vapply(sample(0:40, n, TRUE), function(k)
    paste(sample(c("A", "C", "G"), k, TRUE), collapse = ""), "")
  a <- rand(300)
  b <- rand(300)
  e <- alignment_stats(align_edit(a, b))
  expect_identical(e$mismatches + e$inserted + e$deleted, e$score)
  expect_identical(e$matches + e$mismatches + e$inserted, nchar(a))
  expect_identical(e$matches + e$mismatches + e$deleted, nchar(b))
  l <- alignment_stats(align_local(a, b, match = 3, mismatch = -2, gap_open = 4, gap_extend = 2))
  ok <- !is.na(l$a_start)
  expect_identical((l$matches + l$mismatches + l$inserted)[ok], (l$a_end - l$a_start + 1L)[ok])
  expect_identical((l$matches + l$mismatches + l$deleted)[ok], (l$b_end - l$b_start + 1L)[ok])
  gaps <- lengths(regmatches(l$cigar, gregexpr("I+|D+", l$cigar)))
  expect_identical(3L * l$matches - 2L * l$mismatches - 4L * gaps - 2L * (l$inserted + l$deleted - gaps),
                   l$score)
})
