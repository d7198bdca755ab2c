# A batch split over forked workers or a socket cluster gives the same result
# as a serial run, in input order; chunks are kept small so that several
# waves of chunks run.
worker_inputs <- function() {
  withr::local_seed(42)
  draw <- function(k) vapply(seq_len(k), function(i) {
    paste(sample(c("A", "C", "G", "T"), sample(0:40, 1), TRUE), collapse = "")
  }, "")
  a <- draw(257)
  b <- draw(257)
  a[c(5, 100)] <- NA
  b[200] <- NA
  list(a = a, b = b)
}

test_that("forked workers give the serial result", {
  skip_on_os("windows")
  x <- worker_inputs()
  old <- options(velmora.chunk_size = 16L)
  on.exit(options(old), add = TRUE)
  expect_identical(align_edit(x$a, x$b, max_dist = 20, cores = 2),
                   align_edit(x$a, x$b, max_dist = 20))
  expect_identical(align_local(x$a, x$b[1], cores = 3), align_local(x$a, x$b[1]))
})

test_that("a two-worker socket cluster gives the serial result", {
  # Starts R processes over sockets: not on CRAN's machines.
  skip_on_cran()
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl))
  # The workers must find the package where this session found it.
  parallel::clusterCall(cl, .libPaths, .libPaths())
  x <- worker_inputs()
  old <- options(velmora.chunk_size = 16L)
  on.exit(options(old), add = TRUE)
  expect_identical(align_local(x$a, x$b, cl = cl), align_local(x$a, x$b))
  expect_identical(align_edit(x$a, x$b, cl = cl, max_dist = 15),
                   align_edit(x$a, x$b, max_dist = 15))
  expect_error(align_edit("a", "b", cl = cl, cores = 2), "either 'cores' or 'cl'")
})

test_that("a progress bar, when asked for, leaves the result unchanged", {
  x <- worker_inputs()
  old <- options(velmora.chunk_size = 16L)
  on.exit(options(old), add = TRUE)
  old2 <- options(cli.progress_show_after = 0)
  on.exit(options(old2), add = TRUE)
  expect_identical(suppressMessages(align_edit(x$a, x$b, progress = TRUE)),
                   align_edit(x$a, x$b, progress = FALSE))
})

test_that("run_chunks returns every chunk's result in chunk order on each engine", {
  skip_on_os("windows")
  # Uneven chunks, so that a result landing in the wrong slot shows.
  chunks <- list(list(a = c("ab", "x"), b = c("b", "y")), list(a = character(), b = character()),
                 list(a = "kitten", b = "sitting"), list(a = c("", "q", "abc"), b = c("", "", "abd")))
  args <- list(params = list(max_dist = 5L), cigar = TRUE)
  want <- lapply(chunks, function(ch) {
    r <- lapply(seq_along(ch$a), function(i) align_one(ch$a[i], ch$b[i], 5L, TRUE))
    list(score = vapply(r, `[[`, 0L, "score"), cigar = vapply(r, `[[`, "", "cigar"))
  })
  run <- function(workers) {
    lapply(velmora:::run_chunks(chunks, velmora:::edit_chunk, args, workers),
           `[`, c("score", "cigar"))
  }
  expect_identical(run(velmora:::check_workers(1, NULL)), want)
  expect_identical(run(velmora:::check_workers(2, NULL)), want)
  expect_identical(velmora:::run_chunks(list(), velmora:::edit_chunk, args,
                                        velmora:::check_workers(2, NULL)), list())
})
