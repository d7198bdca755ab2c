# For tests that reward mismatches on purpose: the warning said once a
# session counts as said while the calling test runs.
local_rewarded_mismatch <- function(env = parent.frame()) {
  said <- get("said", asNamespace("velmora"))
  old <- said$mismatch
  said$mismatch <- TRUE
  withr::defer(said$mismatch <- old, envir = env)
}
