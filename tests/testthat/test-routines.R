test_that("exactly the two .Call routines are registered, dynamic lookup off", {
  routines <- getDLLRegisteredRoutines("velmora")
  calls <- routines$.Call
  expect_setequal(names(calls), c("_velmora_align_one", "_velmora_align_sw_one"))
  expect_equal(calls[["_velmora_align_one"]]$numParameters, 4L)
  expect_equal(calls[["_velmora_align_sw_one"]]$numParameters, 7L)
  expect_length(routines$.C, 0)
  expect_length(routines$.Fortran, 0)
  expect_length(routines$.External, 0)
  dll <- getLoadedDLLs()[["velmora"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
  expect_error(.Call("align_one", "a", "b", 1L, TRUE, PACKAGE = "velmora"))
  expect_error(.Call("R_init_velmora", NULL, PACKAGE = "velmora"))
})

test_that("result lists have the fixed names, types and no other attribute", {
  edit <- align_one("ACGT", "AGT", 3L, TRUE)
  expect_identical(names(edit), c("score", "resolved", "cigar", "rescore_ok", "wellformed_ok"))
  expect_identical(vapply(edit, typeof, ""),
                   c(score = "integer", resolved = "logical", cigar = "character",
                     rescore_ok = "logical", wellformed_ok = "logical"))
  local <- align_sw_one("ACGTACGT", "ACGACGT", 2L, -1L, 3L, 1L, TRUE)
  expect_identical(names(local), c("score", "resolved", "too_large", "start_i", "start_j",
                                   "end_i", "end_j", "cigar", "rescore_ok", "wellformed_ok"))
  expect_identical(unname(vapply(local, typeof, "")),
                   c("integer", "logical", "logical", rep("integer", 4), "character",
                     "logical", "logical"))
  for (res in list(edit, local, align_one("a", "b", 0L, TRUE))) {
    expect_identical(names(attributes(res)), "names")
    expect_true(all(lengths(res) == 1L))
    expect_true(all(vapply(res, function(x) is.null(attributes(x)), TRUE)))
  }
})

test_that("an smax outside 0..511 gives the error list, not an R error", {
  for (smax in list(512L, -1L, NA_integer_, .Machine$integer.max, -.Machine$integer.max)) {
    res <- align_one("abc", "abc", smax, TRUE)
    expect_identical(res, list(error = "smax must be in [0, 511]", score = NA_integer_,
                               cigar = NA_character_))
  }
  expect_identical(align_one("abc", "abd", 511.9, TRUE)$score, 1L)
  expect_identical(align_one("abc", "abc", 511L, TRUE)$resolved, TRUE)
})

test_that("the R layer's copies of the kernel limits are the kernels' own", {
  limit <- velmora:::max_dist_limit
  expect_true(align_one("", strrep("a", limit), limit, TRUE)$resolved)
  expect_identical(align_one("", "", limit + 1L, TRUE)$error,
                   sprintf("smax must be in [0, %d]", limit))
  # A grid of exactly sw_cell_limit cells is computed; one row more is not.
  m <- velmora:::sw_cell_limit / 2 - 1
  expect_false(align_sw_one("A", strrep("A", m), 1L, -1L, 1L, 1L, FALSE)$too_large)
  expect_true(align_sw_one("A", strrep("A", m + 1), 1L, -1L, 1L, 1L, FALSE)$too_large)
  # A sum over the longest path of the largest parameter stays in 32 bits.
  expect_lt(velmora:::max_score_param * (m + 1 + 2), 2^31)
})

test_that("argument conversion errors carry Rcpp's messages and classes", {
  cases <- list(
    list(quote(align_one(1, "a", 3L, TRUE)),
         "Expecting a single string value: [type=double; extent=1].", "Rcpp::not_compatible"),
    # a logical NA is no string, unlike NA_character_ (aligned as "NA")
    list(quote(align_one(NA, "NA", 3L, TRUE)),
         "Expecting a single string value: [type=logical; extent=1].", "Rcpp::not_compatible"),
    list(quote(align_one("a", c("x", "y"), 3L, TRUE)),
         "Expecting a single string value: [type=character; extent=2].", "Rcpp::not_compatible"),
    list(quote(align_sw_one("a", NULL, 1L, 1L, 1L, 1L, TRUE)),
         "Expecting a single string value: [type=NULL; extent=0].", "Rcpp::not_compatible"),
    list(quote(align_one("a", "b", 3L, c(TRUE, FALSE))),
         "Expecting a single value: [extent=2].", "Rcpp::not_compatible"),
    list(quote(align_one("a", "b", 3L, "yes")),
         "Not compatible with requested type: [type=character; target=logical].",
         "Rcpp::not_compatible"),
    list(quote(align_sw_one("a", "b", "2", -1L, 3L, 1L, TRUE)),
         "Not compatible with requested type: [type=character; target=integer].",
         "Rcpp::not_compatible"),
    # a bad sequence is reported before a bad flag
    list(quote(align_one("a", 1:2, 3L, "no")),
         "Expecting a single string value: [type=integer; extent=2].", "Rcpp::not_compatible")
  )
  for (case in cases) {
    cnd <- condition_of(eval(case[[1]]))
    expect_s3_class(cnd, "error")
    expect_identical(conditionMessage(cnd), case[[2]], info = deparse(case[[1]]))
    expect_identical(class(cnd)[1], case[[3]])
    expect_identical(utils::tail(class(cnd), 2), c("error", "condition"))
  }
})

test_that("scalars are coerced as R does: doubles truncate, NA flag is TRUE, NA text is text", {
  expect_identical(align_sw_one("ACGT", "ACGT", 2.9, -1, 3, 1, TRUE),
                   align_sw_one("ACGT", "ACGT", 2L, -1L, 3L, 1L, TRUE))
  expect_identical(align_sw_one("ACGT", "AGGT", 2L, -2.9, 3L, 1L, TRUE)$score,
                   align_sw_one("ACGT", "AGGT", 2L, -2L, 3L, 1L, TRUE)$score)
  expect_identical(align_one("ACGT", "AGT", 3L, NA)$cigar, "MDMM")
  expect_identical(align_one(NA_character_, "NA", 0L, TRUE)$cigar, "MM")
})
