# Runs R code in a fresh Rscript process, so that a crash, a hang or an
# address-space limit cannot touch the session running the tests. The child
# sees the same library paths; `limit_kb` is applied with `ulimit -v` and
# `timeout` (seconds) kills a child that does not finish.
# Returns the exit status, the combined output and the value the child
# saved with saveRDS(value, Sys.getenv("VELMORA_CHILD_OUT")) (NULL if none).
run_child_r <- function(code, limit_kb = NULL, timeout = 600, env = character()) {
  script <- tempfile(fileext = ".R")
  result <- tempfile(fileext = ".rds")
  on.exit(unlink(c(script, result)))
  writeLines(code, script)
  rscript <- file.path(R.home("bin"), "Rscript")
  vars <- c(R_LIBS = paste(.libPaths(), collapse = ":"), VELMORA_CHILD_OUT = result, env)
  cmd <- paste(
    if (!is.null(limit_kb)) sprintf("ulimit -v %.0f;", limit_kb),
    paste0(names(vars), "=", shQuote(vars), collapse = " "),
    "timeout", timeout, shQuote(rscript), "--vanilla", shQuote(script), "2>&1")
  output <- suppressWarnings(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE))
  status <- attr(output, "status")
  list(status = if (is.null(status)) 0L else status,
       output = paste(output, collapse = "\n"),
       value = if (file.exists(result)) readRDS(result))
}

# AddressSanitizer reserves terabytes of shadow address space, so address
# limits and allocation failures cannot be staged under it: whether its
# runtime is preloaded into a plain R (`make check-memory`) or R itself was
# built with it (its Makeconf then passes -fsanitize to the compilers).
running_sanitized <- function() {
  if (grepl("asan", Sys.getenv("LD_PRELOAD"))) return(TRUE)
  makeconf <- file.path(R.home("etc"), "Makeconf")
  if (file.exists(makeconf) && any(grepl("-fsanitize=[a-z,]*address", readLines(makeconf)))) {
    return(TRUE)
  }
  maps <- "/proc/self/maps"
  file.exists(maps) && any(grepl("libasan|clang_rt\\.asan", readLines(maps)))
}

skip_if_sanitized <- function() {
  skip_if(running_sanitized(), "running under AddressSanitizer")
}

# Child processes, address-space limits, /proc and timeouts differ between
# platforms and can cost minutes when something hangs: these tests run only
# where NOT_CRAN is set (CI and `make test` set it), and not in the inner
# loop (skip_if_quick()).
skip_without_child_processes <- function() {
  skip_if_quick()
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(Sys.which("bash") == "" || Sys.which("timeout") == "", "needs bash and timeout")
}

# Tests that start processes (the package's workers, clusters, future
# plans, child R sessions, Slurm) take most of the suite's time. The inner
# loop, `make test-r`, sets VELMORA_TEST_QUICK=true and skips them
# (`make test-r SLOW=1` runs them); everything else, `make test`, R CMD
# check and a plain testthat run, runs them all.
skip_if_quick <- function() {
  skip_if(isTRUE(as.logical(Sys.getenv("VELMORA_TEST_QUICK", "false"))),
          "starts processes: the inner loop skips it (make test-r SLOW=1 runs it)")
}

# Processes read from /proc, not through ps: a program started under the
# sanitizer's preloaded runtime (make check-memory) can hang at its start.
process_args <- function() {
  vapply(Sys.glob("/proc/[0-9]*/cmdline"), function(f) {
    x <- tryCatch(readBin(f, "raw", 65536L), error = function(e) raw())
    x[x == as.raw(0L)] <- as.raw(0x20)
    rawToChar(x)
  }, "", USE.NAMES = FALSE)
}

# The ids of the processes whose parent is `pid`.
children_of <- function(pid) {
  stats <- vapply(Sys.glob("/proc/[0-9]*/stat"), function(f) {
    tryCatch(readLines(f, warn = FALSE)[1L], error = function(e) NA_character_)
  }, "", USE.NAMES = FALSE)
  stats <- stats[!is.na(stats)]
  # The fields after the command's closing parenthesis: state, then ppid.
  rest <- strsplit(sub("^.*\\) ", "", stats), " ", fixed = TRUE)
  ppid <- as.integer(vapply(rest, `[`, "", 2L))
  as.integer(sub(" .*", "", stats))[ppid %in% pid]
}
