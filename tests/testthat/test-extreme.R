# Integer arguments at the ends of R's range: NA (the most negative 32-bit
# value), .Machine$integer.max, and values whose sums leave 32 bits, on long
# sequences. Results must be the same on every call and hold together; the
# local self-check may pass only on a score that did not wrap.

# Rescores a local op string exactly (doubles hold every sum here): each run
# of equal gap letters is one gap.
rescore_local <- function(a, b, res, p) {
  a <- as.integer(charToRaw(a))
  b <- as.integer(charToRaw(b))
  runs <- rle(strsplit(res$cigar, "")[[1]])
  pa <- res$start_i + 1
  pb <- res$start_j + 1
  sum <- 0
  for (k in seq_along(runs$lengths)) {
    len <- runs$lengths[k]
    op <- runs$values[k]
    if (op %in% c("M", "X")) {
      for (step in seq_len(len)) {
        sum <- sum + if (a[pa] == b[pb]) p[1] else p[2]
        pa <- pa + 1
        pb <- pb + 1
      }
    } else {
      sum <- sum - (p[3] + (len - 1) * p[4])
      if (op == "I") pa <- pa + len else pb <- pb + len
    }
  }
  sum
}

test_that("smax at the ends of the integer range is refused at once, even for long inputs", {
  x <- strrep("ACGT", 25000)  # a full matrix for these would take 50 GB
  error_list <- list(error = "smax must be in [0, 511]", score = NA_integer_, cigar = NA_character_)
  for (smax in list(NA_integer_, -.Machine$integer.max, .Machine$integer.max, 512L, NaN)) {
    expect_identical(align_one(x, x, smax, TRUE), error_list)
  }
  expect_warning(res <- align_one(x, x, 2^31, TRUE))  # beyond int: NA, as R coerces
  expect_identical(res, error_list)
})

test_that("local parameters at the ends of the integer range give coherent, repeatable results", {
  withr::local_seed(42)
  a <- paste(sample(c("A", "C", "G", "T"), 600, replace = TRUE), collapse = "")
  b <- paste(substring(a, 1, 250), substring(a, 262, 560), "GATTACA", sep = "")
  base <- c(2L, -1L, 3L, 1L)
  ends <- c(NA_integer_, -.Machine$integer.max, .Machine$integer.max, 1073741824L,
            -1073741824L, 0L)
  n <- nchar(a)
  m <- nchar(b)
  for (field in 1:4) {
    for (value in ends) {
      p <- base
      p[field] <- value
      label <- paste(p, collapse = ", ")
      res <- do.call(align_sw_one, c(list(a, b), as.list(p), list(TRUE)))
      expect_identical(do.call(align_sw_one, c(list(a, b), as.list(p), list(TRUE))), res,
                       info = label)
      expect_true(res$resolved, info = label)
      expect_gte(res$score, 0L)
      if (res$score > 0L) {
        expect_true(res$start_i >= 0L && res$end_i < n && res$start_i <= res$end_i + 1L, info = label)
        expect_true(res$start_j >= 0L && res$end_j < m && res$start_j <= res$end_j + 1L, info = label)
        expect_true(res$wellformed_ok, info = label)
        pw <- ifelse(is.na(p), -2^31, p)
        if (res$rescore_ok) expect_identical(rescore_local(a, b, res, pw), as.double(res$score))
        without <- do.call(align_sw_one, c(list(a, b), as.list(p), list(FALSE)))
        expect_identical(without[c("score", "start_i", "start_j", "end_i", "end_j")],
                         res[c("score", "start_i", "start_j", "end_i", "end_j")], info = label)
      }
    }
  }
  # A double beyond the integer range arrives as NA, with R's warning.
  expect_warning(far <- align_sw_one(a, b, 2L, -1e10, 3L, 1L, TRUE))
  expect_identical(far, align_sw_one(a, b, 2L, NA_integer_, 3L, 1L, TRUE))
})

test_that("the local self-check fails where a score leaves 32 bits, and only there", {
  big <- .Machine$integer.max
  cases <- list(
    # a, b, match, mismatch, gap_open, gap_extend, rescore_ok, score when exact
    list("A", "A", big, -1L, 3L, 1L, TRUE, big),
    list("AA", "AA", big, -1L, 3L, 1L, FALSE, NA),
    list("ACG", "ACG", 2L^29L, -1L, 3L, 1L, TRUE, 3 * 2^29),
    list("ACGT", "ACGT", 2L^29L, -1L, 3L, 1L, FALSE, NA),
    list("ACGTACGT", "ACGTACGT", 2L, -1L, -big, 1L, FALSE, NA),
    list("ACGTACGT", "ACGTACGT", 2L, -1L, NA_integer_, 1L, FALSE, NA),
    list("ACGTACGT", "ACGTACGT", 2L, -1L, 3L, -big, FALSE, NA)
  )
  for (case in cases) {
    label <- paste(case[1:6], collapse = ", ")
    res <- do.call(align_sw_one, c(case[1:6], list(TRUE)))
    expect_identical(res$rescore_ok, case[[7]], info = label)
    expect_true(res$wellformed_ok, info = label)
    if (case[[7]]) expect_identical(res$score, as.integer(case[[8]]), info = label)
  }
})
