test_that("align_edit pairs element by element, recycles length 1 and keeps input order", {
  a <- c("saturday", "ACGT", "AAB", "aba")
  b <- c("sunday", "AGT", "AB", "bab")
  x <- align_edit(a, b, max_dist = 3)
  expect_s3_class(x, c("velmora_alignments", "data.frame"), exact = TRUE)
  expect_identical(names(x), c("score", "resolved", "cigar", "rescore_ok", "wellformed_ok"))
  for (i in seq_along(a)) {
    raw <- align_one(a[i], b[i], 3L, TRUE)
    expect_identical(as.list(x[i, ]), raw, ignore_attr = TRUE, info = a[i])
  }
  one <- align_edit("ACGT", c("AGT", "ACGT", "TTTTTTT"), max_dist = 2)
  expect_identical(one$score, c(1L, 0L, NA))
  expect_identical(one$resolved, c(TRUE, TRUE, FALSE))
  expect_identical(align_edit(c("AGT", "ACGT"), "ACGT")$cigar, c("MIMM", "MMMM"))
  expect_identical(align_edit("ACGT", "AGT", cigar = FALSE)$cigar, NA_character_)
})

test_that("zero-length input gives zero rows of the same columns and types", {
  full <- align_edit("a", "b")
  for (x in list(align_edit(character(), character()), align_edit(character(), "a"),
                 align_edit("a", character()))) {
    expect_identical(nrow(x), 0L)
    expect_identical(vapply(x, typeof, ""), vapply(full, typeof, ""))
  }
})

test_that("NA in a or b gives an NA row, never the alignment of the text 'NA'", {
  x <- align_edit(c("NA", NA, "ab"), c(NA, "NA", NA))
  expect_true(all(is.na(unlist(x))))
  y <- align_edit(c(NA, "ACGT"), "AGT")
  expect_true(all(is.na(unlist(y[1, ]))))
  expect_identical(y$score, c(NA, 1L))
  expect_identical(align_edit(NA, "a")$score, NA_integer_)  # a logical NA counts as a string
})

test_that("bad arguments are refused before any work, naming the argument", {
  cases <- list(
    list(quote(align_edit(1, "a")), "'a' must be a character vector"),
    list(quote(align_edit("a", factor("b"))), "'b' must be a character vector, not a factor"),
    list(quote(align_edit(c("a", "b"), c("a", "b", "c"))), "'a' and 'b' must have the same length"),
    list(quote(align_edit("a", "b", max_dist = 512)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = -1)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = 2.5)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = NA)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = c(1, 2))), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = "3")), "'max_dist'"),
    list(quote(align_edit("a", "b", cigar = NA)), "'cigar' must be TRUE or FALSE"),
    list(quote(align_edit("a", "b", cigar = 1)), "'cigar' must be TRUE or FALSE"),
    list(quote(align_edit("a", "b", progress = "no")), "'progress'"),
    list(quote(align_edit("a", "b", cores = 0)), "'cores'"),
    list(quote(align_edit("a", "b", cl = 2)), "'cl' must be a cluster"),
    list(quote(align_edit("a", "b", 3, TRUE, 4)), "unused argument (arguments after"),
    list(quote(align_edit("a", "b", maxdist = 3)), "unused argument: maxdist")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  expect_identical(align_edit("ab", "ab", max_dist = 0)$score, 0L)
  expect_identical(align_edit("ab", "ba", max_dist = 511L)$score, 2L)
})
