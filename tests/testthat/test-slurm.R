# Work sent through a real scheduler: a one-node Slurm cluster started on
# this machine (slurm-start.sh, as root) and future.batchtools' Slurm plan
# with the template it ships. Skipped where Slurm cannot start.

test_that("batches run as Slurm jobs give the serial result", {
  skip_if_quick()
  skip_on_cran()
  skip_without_child_processes()
  skip_if_sanitized()
  skip_if_not_installed("future.batchtools")
  skip_if_not_installed("future.apply")
  start <- suppressWarnings(system2("bash", test_path("slurm-start.sh"), stdout = TRUE,
                                    stderr = TRUE))
  skip_if(!is.null(attr(start, "status")), paste(start, collapse = " "))
  withr::local_envvar(SLURM_CONF = start[length(start)],
                      PATH = paste(Sys.getenv("PATH"), "/usr/sbin", sep = ":"))
  jobs <- function() {
    out <- system2("scontrol", c("show", "jobs", "-o"), stdout = TRUE)
    sub(".*JobId=([0-9]+).*", "\\1", grep("JobId=", out, value = TRUE))
  }
  before <- jobs()

  withr::local_seed(3)
  draw <- function(k, len) vapply(seq_len(k), function(i) {
    paste(sample(c("A", "C", "G", "T"), len, TRUE), collapse = "")
  }, "")
  a <- c(draw(40, 60), NA)
  b <- c(draw(40, 60), "ACGT")
  read <- draw(1, 150)
  # Above the routine's cell limit: aligned in windows.
  long <- paste0(draw(1, 3e5), read, draw(1, 3e5))
  query <- c(draw(5, 12), "kitten")
  table <- c(draw(200, 12), "sitting")
  want <- list(align_local(a, b), align_edit(a, b, max_dist = 30),
               edit_match(query, table, max_dist = 4, dist = TRUE), align_local(read, long))

  withr::local_options(velmora.worker_seconds = 0,
                       future.cache.path = withr::local_tempdir())
  old <- future::plan(future.batchtools::batchtools_slurm, workers = 2,
                      resources = list(ntasks = 1, mem = "1G", time = "00:10:00"))
  withr::defer(future::plan(old))
  got <- list(align_local(a, b, future = TRUE),
              align_edit(a, b, max_dist = 30, future = TRUE),
              edit_match(query, table, max_dist = 4, dist = TRUE, future = TRUE),
              align_local(read, long, future = TRUE))
  expect_identical(got, want)
  expect_identical(got[[4]]$a_start, 1L)
  # The scheduler ran them: new jobs, each completed.
  ran <- setdiff(jobs(), before)
  expect_gte(length(ran), 4L)
  states <- vapply(ran, function(id) {
    sub(".*JobState=([A-Z]+).*", "\\1",
        system2("scontrol", c("show", "job", id, "-o"), stdout = TRUE)[1L])
  }, "")
  expect_true(all(states == "COMPLETED"), info = paste(states, collapse = " "))
})
