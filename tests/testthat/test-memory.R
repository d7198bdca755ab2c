# Allocation failure inside a call. Every implementation of the routines has
# to copy both sequences into byte strings before it can align them, so a
# call on two sequences of L bytes needs at least 2L bytes beyond what the
# session already holds. The child gets an address-space limit that leaves
# about 1.5 L free once its sequence exists: any kernel design then fails
# in the call, and small alignments still fit.

child_vm_kb <- function() {
  probe <- run_child_r(c(
    "library(velmora)",
    "s <- readLines('/proc/self/status')",
    "saveRDS(as.numeric(gsub('[^0-9]', '', grep('^VmSize:', s, value = TRUE))),",
    "        Sys.getenv('VELMORA_CHILD_OUT'))"), timeout = 120)
  probe$value
}

test_that("memory exhaustion is an R error, leaks nothing and the session goes on", {
  skip_without_child_processes()
  skip_if_sanitized()
  seq_len_bytes <- 16 * 1024^2
  base_kb <- child_vm_kb()
  # Without a reading of the child's address space there is nothing to stage.
  skip_if_not(is.numeric(base_kb) && length(base_kb) == 1 && isTRUE(base_kb > 0),
              "no reading of a child's address space")
  limit_kb <- base_kb + 2.5 * seq_len_bytes / 1024
  child <- run_child_r(c(
    "library(velmora)",
    "vm <- function() {",
    "  s <- readLines('/proc/self/status')",
    "  kb <- function(key) as.numeric(gsub('[^0-9]', '', grep(key, s, value = TRUE)))",
    "  c(size = kb('^VmSize:'), rss = kb('^VmRSS:'))",
    "}",
    "len <- as.numeric(Sys.getenv('VELMORA_LEN'))",
    "x <- strrep('A', len)",
    "invisible(gc())",
    "headroom <- (as.numeric(Sys.getenv('VELMORA_LIMIT_KB')) - vm()[['size']]) * 1024",
    "edit <- function() align_one(x, x, 0L, TRUE)",
    "local <- function() align_sw_one(x, x, 2L, -1L, 3L, 1L, TRUE)",
    "first <- list(edit = tryCatch(edit(), error = identity),",
    "              local = tryCatch(local(), error = identity))",
    "after_first <- list(edit = align_one('ACGT', 'AGT', 3L, TRUE),",
    "                    local = align_sw_one('ACGTACGT', 'ACGACGT', 2L, -1L, 3L, 1L, TRUE))",
    "fail_loop <- function(times) vapply(seq_len(times), function(k) {",
    "  tryCatch({ if (k %% 2) edit() else local(); 'no error' }, error = conditionMessage)",
    "}, '')",
    "invisible(fail_loop(100))  # R's own first-use allocations, before measuring",
    "invisible(gc()); before <- vm()",
    "messages <- fail_loop(100)",
    "invisible(gc()); after <- vm()",
    "last <- align_one('saturday', 'sunday', 3L, TRUE)$cigar",
    "saveRDS(list(headroom = headroom, first = first, after_first = after_first,",
    "             before = before, after = after, messages = messages, last = last),",
    "        Sys.getenv('VELMORA_CHILD_OUT'))"),
    limit_kb = limit_kb, timeout = 300,
    env = c(VELMORA_LEN = format(seq_len_bytes, scientific = FALSE),
            VELMORA_LIMIT_KB = format(limit_kb, scientific = FALSE)))
  info <- child$output
  expect_identical(child$status, 0L, info = info)
  res <- child$value
  expect_false(is.null(res), info = info)
  # The staging itself: less free than the two copies need, room for small calls.
  expect_lt(res$headroom, 2 * seq_len_bytes)
  message(sprintf("memory-exhaustion staging: %.1f MiB free for a call that needs at least %.1f MiB", res$headroom / 1024^2, 2 * seq_len_bytes / 1024^2))
  expect_gt(res$headroom, seq_len_bytes / 4)
  for (cnd in res$first) {
    expect_s3_class(cnd, "error")
    expect_identical(conditionMessage(cnd), "std::bad_alloc")
    expect_match(class(cnd)[1], "^std::bad_alloc")
    expect_identical(utils::tail(class(cnd), 2), c("error", "condition"))
  }
  expect_identical(res$after_first$edit$cigar, "MDMM")
  expect_identical(res$after_first$local$score, 11L)
  expect_identical(res$messages, rep("std::bad_alloc", 100))
  expect_identical(res$last, "MDDMXMMM")
  # 100 failed calls that each held a 16 MiB copy when they failed: one
  # leaked copy, or 80 kB a call, breaks the tolerance. R's own heap may
  # grow by a few pages on the way (2.4 MB has been seen), hence 8 MiB.
  growth_kb <- res$after - res$before
  expect_lt(abs(growth_kb[["size"]]), 8 * 1024)
  expect_lt(abs(growth_kb[["rss"]]), 8 * 1024)
  message(sprintf("memory-exhaustion loop: VmSize %s -> %s kB, VmRSS %s -> %s kB",
                  res$before[["size"]], res$after[["size"]],
                  res$before[["rss"]], res$after[["rss"]]))
})
