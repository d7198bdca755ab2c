test_that("the edit routine reproduces the hand-checked alignments", {
  for (i in seq_along(edit_cases())) {
    case <- edit_cases()[[i]]
    res <- align_one(case$a, case$b, case$smax, case$return_cigar)
    label <- case_label(i)
    expect_identical(res$score, as.integer(case$score), info = label)
    expect_identical(res$resolved, case$resolved, info = label)
    expect_identical(res$cigar, as.character(case$cigar), info = label)
    expect_identical(res$rescore_ok, case$rescore_ok, info = label)
    expect_identical(res$wellformed_ok, case$wellformed_ok, info = label)
  }
})

test_that("bytes are symbols: no case folding and no encoding translation", {
  latin1 <- "caf\xe9"
  Encoding(latin1) <- "latin1"
  utf8 <- enc2utf8(latin1)
  res <- align_one(latin1, utf8, 5L, TRUE)
  expect_identical(res$score, 2L)
  expect_identical(res$cigar, "MMMIX")
})
