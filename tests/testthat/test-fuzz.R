# A bounded run of the bad-input campaign (fuzz-campaign.R; `make fuzz-r`
# runs the full one): every call must return a well-formed result or a
# documented R error, and no child process may crash or hang.

campaign_script <- function() normalizePath(test_path("fuzz-campaign.R"))

test_that("a bounded bad-input campaign ends without a crash or a wrong outcome", {
  skip_without_child_processes()
  source(campaign_script(), local = TRUE)
  report <- fuzz_campaign(3000, campaign_script(), seed = 20261216, batch = 1500, timeout = 300)
  expect_identical(report$calls, 3000)
  expect_identical(report$crashed, 0)
  expect_identical(report$failures, character())
  # The draw reaches the kernels, every kind of conversion error, and the
  # exported functions' own checks where they exist.
  kinds <- sub("^.* / ", "", names(report$outcomes))
  expected <- c("result", "error: string", "error: extent", "error: type",
                if (exists("align_edit", envir = asNamespace("velmora"))) "error: interface")
  expect_true(all(expected %in% kinds))
  expect_gt(sum(report$outcomes[kinds == "result"]), 600)
})

test_that("the campaign names the call whose child process died", {
  skip_without_child_processes()
  # Describing the crashed call draws it again from its seed, in this session.
  withr::local_preserve_seed()
  source(campaign_script(), local = TRUE)
  old <- Sys.getenv("VELMORA_FUZZ_CRASH_AT", NA)
  Sys.setenv(VELMORA_FUZZ_CRASH_AT = "12")
  on.exit(if (is.na(old)) Sys.unsetenv("VELMORA_FUZZ_CRASH_AT") else
    Sys.setenv(VELMORA_FUZZ_CRASH_AT = old), add = TRUE)
  report <- fuzz_campaign(20, campaign_script(), seed = 3, batch = 20, timeout = 120)
  expect_identical(report$crashed, 1)
  expect_identical(report$calls, 20)
  expect_length(report$failures, 1)
  expect_match(report$failures, "^call 12 crashed or hung")
})

# Reduced from the campaign: a double NaN passes the "nothing but NA" test of
# the exported functions, but as.character(NaN) is the text "NaN", which was
# then aligned as three bytes instead of giving a row of NA.
test_that("NaN as a sequence of the exported functions gives a row of NA, as NA does", {
  skip_if_not(exists("align_edit", envir = asNamespace("velmora")))
  for (res in list(align_edit("ACGT", NaN), align_edit(c(NaN, NA), "NaN"),
                   align_local(NaN, "NaN"))) {
    figures <- res[setdiff(names(res), c("a", "b"))]
    expect_true(all(is.na(unlist(figures))), info = paste(utils::capture.output(print(res)), collapse = "\n"))
    expect_true(all(is.na(res$a) | is.na(res$b)))
  }
})
