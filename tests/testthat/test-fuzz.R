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
  # The draw reaches the kernels as well as every kind of conversion error.
  expect_true(all(c("result", "error: string", "error: extent", "error: type") %in%
                    names(report$outcomes)))
  expect_gt(report$outcomes[["result"]], 600)
})

test_that("the campaign names the call whose child process died", {
  skip_without_child_processes()
  source(campaign_script(), local = TRUE)
  old <- Sys.getenv("VELMORA_FUZZ_CRASH_AT", NA)
  Sys.setenv(VELMORA_FUZZ_CRASH_AT = "12")
  on.exit(if (is.na(old)) Sys.unsetenv("VELMORA_FUZZ_CRASH_AT") else
    Sys.setenv(VELMORA_FUZZ_CRASH_AT = old))
  report <- fuzz_campaign(20, campaign_script(), seed = 3, batch = 20, timeout = 120)
  expect_identical(report$crashed, 1)
  expect_identical(report$calls, 20)
  expect_length(report$failures, 1)
  expect_match(report$failures, "^call 12 crashed or hung")
})
