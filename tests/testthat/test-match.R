# edit_pairs(), edit_matrix() and edit_match() align only the pairs their
# filters leave; the main test compares them with every pair aligned by
# align_edit().

# Every distance of x against y by align_edit(), NA above k (and for NA).
brute_matrix <- function(x, y, k) {
  g <- expand.grid(i = seq_along(x), j = seq_along(y))
  matrix(align_edit(x[g$i], y[g$j], max_dist = k, cigar = FALSE, progress = FALSE)$score,
         length(x), length(y))
}

# The pairs of a brute matrix, as edit_pairs() gives them.
brute_pairs <- function(m, same) {
  at <- which(!is.na(m) & (!same | row(m) < col(m)), arr.ind = TRUE)
  at <- at[order(at[, 1], at[, 2]), , drop = FALSE]
  data.frame(x = as.integer(at[, 1]), y = as.integer(at[, 2]), dist = m[at])
}

# The first entry at the smallest distance of each row, that distance and
# the number of entries at it; with self, the diagonal left out.
brute_match <- function(m, self = FALSE) {
  if (self) diag(m) <- NA
  d <- apply(m, 1, function(r) if (all(is.na(r))) NA_integer_ else min(r, na.rm = TRUE))
  hit <- lapply(seq_len(nrow(m)), function(i) which(m[i, ] == d[i]))
  data.frame(match = vapply(hit, function(h) if (length(h)) h[1L] else NA_integer_, 0L),
             dist = as.integer(d), ties = lengths(hit))
}

# All three functions on x (and x against y) against brute force.
expect_brute <- function(x, y, k, info) {
  bx <- brute_matrix(x, x, k)
  b <- brute_matrix(x, y, k)
  expect_identical(edit_pairs(x, max_dist = k, progress = FALSE), brute_pairs(bx, TRUE),
                   info = info)
  expect_identical(edit_pairs(x, y, max_dist = k, progress = FALSE), brute_pairs(b, FALSE),
                   info = info)
  expect_identical(unname(edit_matrix(x, max_dist = k, progress = FALSE)), bx, info = info)
  expect_identical(unname(edit_matrix(x, y, max_dist = k, progress = FALSE)), b, info = info)
  na <- outer(is.na(x), is.na(y), "&")
  expect_identical(edit_match(x, y, max_dist = k, dist = TRUE, match_na = FALSE,
                              progress = FALSE), brute_match(b), info = info)
  b[na] <- 0L
  expect_identical(edit_match(x, y, max_dist = k, dist = TRUE, progress = FALSE),
                   brute_match(b), info = info)
  expect_identical(edit_match(x, x, max_dist = k, dist = TRUE, self = TRUE, match_na = FALSE,
                              progress = FALSE), brute_match(bx, self = TRUE), info = info)
}

# Runs code with the pipeline's sizes changed: `direct_pairs = 0` sends
# every input through the index and the filters, small block_pairs and
# job_lookups cut it into many jobs and blocks, count_cells = 0 makes each
# block count its strings' bytes, small loop_pairs sends the count bound
# through its loop per probe.
with_sizes <- function(code, ...) {
  sizes <- velmora:::pipeline_sizes
  old <- as.list(sizes)
  on.exit(list2env(old, sizes))
  list2env(list(...), sizes)
  code
}

test_that("pairs, matrix and lookup equal brute force over random sets", {
  withr::local_seed(20261217)
  utf8 <- c("a", "\u00e9", "\u00fc", "\u00df", "b")
  for (round in 1:100) {
    size <- sample(2:40, 1)
    alphabet <- if (round %% 8 == 0) utf8 else c(letters, LETTERS)[seq_len(size)]
    k <- sample(0:12, 1)
    max_len <- sample(c(3, 8, 20, 40, 60), 1)
    x <- random_strings(sample(1:24, 1), alphabet, max_len, k + 2L)
    y <- c(random_strings(sample(1:24, 1), alphabet, max_len, k + 2L), sample(x, 2, TRUE))
    if (round %% 8 == 0) y[1] <- iconv(y[1], "UTF-8", "latin1")
    info <- paste("round", round, "k", k, "alphabet", length(alphabet))
    switch(round %% 4 + 1,
           with_sizes(expect_brute(x, y, k, info), direct_pairs = 0, block_pairs = 7,
                      job_lookups = 5, count_cells = 0),
           expect_brute(x, y, k, info),
           with_sizes(expect_brute(x, y, k, info), direct_pairs = 0),
           with_sizes(expect_brute(x, y, k, info), direct_pairs = 0, loop_pairs = 2))
  }
})

test_that("cases at the filters' edges equal brute force", {
  cases <- list(
    # every string shorter than max_dist + 1: no segment can be cut
    list(x = c("", "eb", "ahh", "e", NA, ""), k = 8),
    # k = 0: one segment, the string itself; duplicates and ""
    list(x = c("abc", "abc", "", "", "abd", NA, NA), k = 0),
    # short strings beside long ones: "ab" is 2 from "abcd", which has segments
    list(x = c("ab", "abcd", "a", "abcdef", "ba", "b"), k = 2),
    # distance exactly the cap, edits spread over every segment but one
    list(x = c("abcdefghijkl", "Xbcdefghijkl", "abcXefXhijXl", "abcdefghi"), k = 3),
    # shifts: deletions at the front, insertions at the back, the window's ends
    list(x = c("abcdefghij", "bcdefghij", "abcdefghijk", "bcdefghijkl", "cdefghijab"), k = 2),
    # a small alphabet, where short segments hit almost every string
    list(x = c("abababab", "babababa", "aaaabbbb", "abab", "bbbbbbbbbbbb"), k = 5),
    # long strings: the count bound instead of the bit-parallel distance
    list(x = c(strrep("ab", 40), paste0(strrep("ab", 39), "b"), strrep("ba", 40),
               paste0(strrep("ab", 20), strrep("c", 40))), k = 3),
    list(x = c(strrep("ab", 400), paste0(strrep("ab", 399), "b"), strrep("ba", 400)), k = 511),
    # the bit-parallel distance at 1, 30 and 31 bytes
    list(x = c("a", "b", strrep("ab", 15), paste0("b", strrep("ab", 14), "a"),
               paste0(strrep("ab", 15), "c"), paste0("xy", strrep("ab", 14))), k = 2),
    # anagrams: count bound 0, distance 4
    list(x = c("abc", "xyz", "abx", "cab", "abcd", "dcba", "aab", "abb"), k = 3),
    # k larger than every length
    list(x = c("ab", "ba", "", "abc", "c"), k = 12)
  )
  for (case in cases) {
    expect_brute(case$x, rev(case$x), case$k, paste(case$x[1], case$k))
    with_sizes(expect_brute(case$x, rev(case$x), case$k, paste("filters", case$x[1], case$k)),
               direct_pairs = 0)
  }
})

test_that("edit_pairs() gives positions, repeats and NA as documented", {
  x <- c("abc", NA, "abd", "abc", "", "x")
  expect_identical(edit_pairs(x, max_dist = 1),
                   data.frame(x = c(1L, 1L, 3L, 5L), y = c(3L, 4L, 4L, 6L),
                              dist = c(1L, 0L, 1L, 1L)))
  expect_identical(edit_pairs(x, c(NA, "abc"), max_dist = 0),
                   data.frame(x = c(1L, 4L), y = c(2L, 2L), dist = c(0L, 0L)))
  expect_identical(edit_pairs(character(), max_dist = 3),
                   data.frame(x = integer(), y = integer(), dist = integer()))
  expect_identical(nrow(edit_pairs("a", character())), 0L)
})

test_that("a lookup reports ties, the first entry among them, and self = TRUE skips itself", {
  table <- c("abd", "abc", "abd", NA, "abe")
  x <- c("abx", "abcc", "abd", NA, "zzzz")
  expect_identical(edit_match(x, table, max_dist = 1, dist = TRUE),
                   data.frame(match = c(1L, 2L, 1L, 4L, NA), dist = c(1L, 1L, 0L, 0L, NA),
                              ties = c(4L, 1L, 2L, 1L, 0L)))
  words <- c("apple", "pear", "plum", "apple", "fig")
  expect_identical(edit_match(c("plum", "fig", "kiwi", "apple", NA), words, max_dist = 0),
                   match(c("plum", "fig", "kiwi", "apple", NA), words))
  # The nearest entry, not the first one within the cap.
  expect_identical(edit_match("abcdef", c("abcxyz", "abcdxf", "abcdef"), max_dist = 3), 3L)
  recs <- c("Anna", "Ana", "Bob", "Anna", "Bobb", "Anne", NA, NA)
  expect_identical(edit_match(recs, recs, max_dist = 2, dist = TRUE, self = TRUE),
                   data.frame(match = c(4L, 1L, 5L, 1L, 3L, 1L, 8L, 7L),
                              dist = c(0L, 1L, 1L, 0L, 1L, 1L, 0L, 0L),
                              ties = c(1L, 2L, 1L, 1L, 1L, 2L, 1L, 1L)))
  expect_identical(edit_match("a", "a", self = TRUE), NA_integer_)
  expect_error(edit_match(recs, rev(recs), self = TRUE), "'table' must be 'x' itself")
})

test_that("NA matches NA as in match(), unless match_na = FALSE", {
  expect_identical(edit_match(c(NA, "b"), c("a", NA, NA), max_dist = 0), match(c(NA, "b"),
                   c("a", NA, NA)))
  expect_identical(edit_match(NA, c("a", NA), max_dist = 2, dist = TRUE),
                   data.frame(match = 2L, dist = 0L, ties = 1L))
  expect_identical(edit_match(NA, c("a", NA), match_na = FALSE, nomatch = 0L), 0L)
})

test_that("ignore_case folds the ASCII letters only, encodings kept", {
  utf8 <- "Caf\u00e9"
  latin1 <- iconv("caf\u00e9", "UTF-8", "latin1")
  folded <- velmora:::fold_case(c(a = utf8, b = latin1, c = NA, d = "x\u00c9y"))
  expect_identical(Encoding(folded), c("UTF-8", "latin1", "unknown", "UTF-8"))
  expect_identical(names(folded), c("a", "b", "c", "d"))
  expect_identical(folded[c(1, 4)], c(a = "CAF\u00e9", d = "X\u00c9Y"))
  expect_identical(charToRaw(folded[[2]]), charToRaw(iconv("CAF\u00e9", "UTF-8", "latin1")))
  x <- c("Paris", "PARIS", "pAris", "Pari", "caf\u00e9", "CAF\u00c9")
  expect_identical(edit_pairs(x, max_dist = 1, ignore_case = TRUE)$y,
                   c(2L, 3L, 4L, 3L, 4L, 4L, 6L))
  # "é" and "É" differ in a UTF-8 byte: distance 1 after folding.
  expect_identical(edit_match("caf\u00c9", x[1:5], max_dist = 1, ignore_case = TRUE, dist = TRUE),
                   data.frame(match = 5L, dist = 1L, ties = 1L))
  expect_identical(edit_matrix("abc", "ABD", ignore_case = TRUE)[[1]], 1L)
  expect_identical(edit_match(latin1, toupper(utf8), max_dist = 0, ignore_case = TRUE,
                              use_bytes = TRUE), NA_integer_)
})

test_that("the matrix carries names only when given, NA rows, fill and works with hclust", {
  x <- c(a = "kitten", b = "sitting", c = NA, d = "mitten")
  m <- edit_matrix(x, max_dist = 2)
  expect_identical(dimnames(m), list(names(x), names(x)))
  expect_true(all(is.na(m["c", ])) && all(is.na(m[, "c"])))
  expect_identical(c(m["a", "d"], m["a", "b"]), c(1L, NA))
  expect_identical(diag(m)[-3], c(a = 0L, b = 0L, d = 0L))
  filled <- edit_matrix(x, max_dist = 2, fill = 3)
  expect_identical(filled["a", "b"], 3L)
  expect_true(is.na(filled["c", "c"]))
  # Without names, no dimnames (as stringdistmatrix()); one side's names only.
  expect_null(dimnames(edit_matrix(c("ab", "b", "ab"), "abc")))
  expect_identical(edit_matrix("ab", "xyz", max_dist = 1, fill = Inf), matrix(Inf, 1, 1))
  expect_identical(dimnames(edit_matrix(c("ab", "b"), c(p = "abc"))), list(NULL, "p"))
  reads <- c("ACGTACGTAA", "ACGTTCGTAA", "TTTTGGGGCC", "ACGTACGTA", "TTTTGGGGCA")
  tree <- stats::hclust(stats::as.dist(edit_matrix(reads, max_dist = 2, fill = 3)))
  expect_identical(unname(stats::cutree(tree, h = 2)), c(1L, 1L, 2L, 1L, 2L))
  expect_identical(dim(edit_matrix(character())), c(0L, 0L))
  expect_identical(dim(edit_matrix(character(), c("a", NA))), c(0L, 2L))
  expect_identical(edit_matrix(NA, c("", "a")), matrix(NA_integer_, 1, 2))
})

test_that("a matrix that would not fit is refused before any work", {
  withr::local_options(velmora.matrix_bytes = 1e4)
  expect_error(edit_matrix(rep("a", 60)),
               "would take 14.4 kB (60 x 60 cells), more than the 10.0 kB", fixed = TRUE)
  expect_error(edit_matrix(rep("a", 60), fill = Inf), "28.8 kB .* edit_pairs\\(\\)")
  expect_identical(dim(edit_matrix(rep("a", 50))), c(50L, 50L))
  # The size comes first: 10^6 x 10^6 cells are refused in no time.
  withr::local_options(velmora.matrix_bytes = NULL)
  expect_error(edit_matrix(character(1e6), max_dist = 1), "4.0 TB")
})

test_that("factors and Biostrings sequences are read as their strings", {
  f <- factor(c(a = "ACGT", b = "AGT", c = "ACGT"))
  expect_identical(edit_matrix(f, max_dist = 2),
                   edit_matrix(c(a = "ACGT", b = "AGT", c = "ACGT"), max_dist = 2))
  expect_identical(edit_match(factor("AGTT"), f, max_dist = 1), 2L)
  expect_identical(edit_pairs(f, max_dist = 1)$y, c(2L, 3L, 3L))
  skip_if_not_installed("Biostrings")
  dna <- Biostrings::DNAStringSet(c(r1 = "ACGTACGT", r2 = "ACGAACGT"))
  expect_identical(edit_matrix(dna, max_dist = 1),
                   edit_matrix(c(r1 = "ACGTACGT", r2 = "ACGAACGT"), max_dist = 1))
  expect_identical(edit_match(dna, "ACGAACGA", max_dist = 1), c(NA, 1L))
})

test_that("with use_bytes = TRUE, strings equal as characters but not as bytes are kept apart", {
  utf8 <- "caf\u00e9"
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  expect_identical(edit_match(latin1, c(utf8, latin1), max_dist = 0, use_bytes = TRUE), 2L)
  m <- edit_matrix(c(utf8, latin1, "cafe"), max_dist = 3, use_bytes = TRUE)
  expect_identical(m, matrix(c(0L, 2L, 2L, 2L, 0L, 1L, 2L, 1L, 0L), 3))
  expect_identical(edit_pairs(c(utf8, latin1), max_dist = 0)$y, 2L)
})

test_that("bad arguments are refused, naming the argument", {
  cases <- list(
    list(quote(edit_matrix(1)), "'x' must be a character vector"),
    list(quote(edit_matrix("a", 2)), "'y' must be a character vector"),
    list(quote(edit_matrix("a", max_dist = 512)), "'max_dist'"),
    list(quote(edit_matrix("a", max_dist = 2, fill = 2)), "'fill' must be NA or a single number above"),
    list(quote(edit_matrix("a", fill = c(600, 700))), "'fill'"),
    list(quote(edit_matrix("a", fill = "x")), "'fill'"),
    list(quote(edit_matrix("a", maxdist = 3)), "unused argument: maxdist"),
    list(quote(edit_pairs(1)), "'x' must be a character vector"),
    list(quote(edit_pairs("a", max_dist = -1)), "'max_dist'"),
    list(quote(edit_pairs("a", ignore_case = NA)), "'ignore_case' must be TRUE or FALSE"),
    list(quote(edit_pairs("a", ignoreCase = TRUE)), "did you mean 'ignore_case'"),
    list(quote(edit_match(1, "a")), "'x' must be a character vector"),
    list(quote(edit_match("a", list("a"))), "'table' must be a character vector"),
    list(quote(edit_match("a", "b", nomatch = 1:2)), "'nomatch'"),
    list(quote(edit_match("a", "b", dist = NA)), "'dist' must be TRUE or FALSE"),
    list(quote(edit_match("a", "b", self = 1)), "'self' must be TRUE or FALSE"),
    list(quote(edit_match("a", "b", match_na = NULL)), "'match_na' must be TRUE or FALSE"),
    list(quote(edit_match("a", "b", cores = 0)), "'cores'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("the package's workers, a cluster and a future plan give the serial answers", {
  skip_if_quick()
  skip_on_cran()
  withr::local_seed(7)
  # Many small jobs, so that every worker takes several.
  sizes <- velmora:::pipeline_sizes
  old <- as.list(sizes)
  on.exit(list2env(old, sizes), add = TRUE)
  sizes$job_lookups <- 500
  withr::local_options(velmora.worker_seconds = 0)
  x <- random_strings(300, c("A", "C", "G", "T"), 10, 4)
  query <- replicate(30, paste(sample(letters, 10, TRUE), collapse = ""))
  table <- c(replicate(800, paste(sample(letters, 10, TRUE), collapse = "")), query[1:3])
  run <- function(...) {
    list(edit_matrix(x, max_dist = 8, progress = FALSE, ...),
         edit_pairs(x, max_dist = 3, progress = FALSE, ...),
         edit_match(query, table, max_dist = 9, dist = TRUE, progress = FALSE, ...))
  }
  serial <- run()
  expect_identical(run(cores = 2), serial)
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, .libPaths, .libPaths())
  expect_identical(run(cl = cl), serial)
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  expect_identical(run(future = TRUE), serial)
})
