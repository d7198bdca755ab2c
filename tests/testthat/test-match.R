# edit_matrix() and edit_match() align only the pairs their filters leave;
# the main test compares them with every pair aligned by align_edit().

# Every distance of x against y by align_edit(), NA above k.
brute_matrix <- function(x, y, k) {
  g <- expand.grid(i = seq_along(x), j = seq_along(y))
  matrix(align_edit(x[g$i], y[g$j], max_dist = k, cigar = FALSE, progress = FALSE)$score,
         length(x), length(y))
}

# The first entry at the smallest distance of each row, and that distance.
brute_match <- function(m) {
  d <- apply(m, 1, function(r) if (all(is.na(r))) NA_integer_ else min(r, na.rm = TRUE))
  pos <- vapply(seq_len(nrow(m)), function(i) {
    if (is.na(d[i])) NA_integer_ else which(m[i, ] == d[i])[1L]
  }, 0L)
  list(match = pos, dist = as.integer(d))
}

# Strings of random length from an alphabet, with near copies (a few random
# edits each) so that many pairs lie close to the cap, repeats, "" and NA.
random_strings <- function(n, alphabet, max_len, edits) {
  draw <- function() paste(sample(alphabet, sample(0:max_len, 1), TRUE), collapse = "")
  mutate <- function(s) {
    ch <- strsplit(s, "")[[1]]
    for (e in seq_len(sample(0:edits, 1))) {
      at <- sample(length(ch) + 1L, 1)
      op <- sample(3, 1)
      if (op == 1 && at <= length(ch)) ch[at] <- sample(alphabet, 1)
      if (op == 2) ch <- append(ch, sample(alphabet, 1), at - 1L)
      if (op == 3 && at <= length(ch)) ch <- ch[-at]
    }
    paste(ch, collapse = "")
  }
  base <- replicate(max(1L, n %/% 3L), draw())
  x <- c(base, vapply(sample(base, n, TRUE), mutate, "", USE.NAMES = FALSE))
  x <- sample(x, n, TRUE)
  x[sample(n, min(n, 2L))] <- c("", NA)[seq_len(min(n, 2L))]
  x
}

# Runs each test of `code` with the small-input path (length band, then
# every pair aligned) taken by every input, then by none.
both_paths <- function(code) {
  small <- velmora:::small
  old <- as.list(small)
  on.exit(list2env(old, small))
  for (limit in c(Inf, 0)) {
    small$match <- limit
    small$matrix <- limit
    code(if (limit > 0) "small path" else "filters")
  }
}

test_that("matrix and lookup equal brute force over all pairs", {
  both_paths(function(path) {
    withr::local_seed(20261217)
    utf8 <- c("a", "\u00e9", "\u00fc", "\u00df")
    for (round in 1:120) {
      alphabet <- if (round %% 10 == 0) utf8 else letters[seq_len(sample(2:26, 1))]
      max_len <- sample(c(4, 12, 30, 60), 1)
      k <- sample(0:10, 1)
      x <- random_strings(sample(1:25, 1), alphabet, max_len, k + 2L)
      y <- random_strings(sample(1:25, 1), alphabet, max_len, k + 2L)
      if (round %% 10 == 0) y[1] <- iconv(y[1], "UTF-8", "latin1")
      info <- paste(path, "round", round, "k", k)
      expect_identical(unname(edit_matrix(x, max_dist = k, progress = FALSE)),
                       brute_matrix(x, x, k), info = info)
      b <- brute_matrix(x, y, k)
      expect_identical(unname(edit_matrix(x, y, max_dist = k, progress = FALSE)), b,
                       info = info)
      expect_identical(as.list(edit_match(x, y, max_dist = k, dist = TRUE, progress = FALSE)),
                       brute_match(b), info = info)
    }
  })
})

test_that("cases at the filter's edges equal brute force", {
  both_paths(function(path) {
    cases <- list(
      # every string shorter than max_dist + 1: no piece can be cut
      list(x = c("", "eb", "ahh", "e"), k = 8),
      # distance exactly the cap, edits spread over every piece but one
      list(x = c("abcdefghijkl", "Xbcdefghijkl", "abcXefXhijXl", "abcdefghi"), k = 3),
      # shifts: one deletion at the front, one insertion at the back
      list(x = c("abcdefghij", "bcdefghij", "abcdefghijk", "bcdefghijkl"), k = 2),
      # a small alphabet, where short pieces hit almost every string
      list(x = c("abababab", "babababa", "aaaabbbb", "abab", "bbbbbbbbbbbb"), k = 5),
      # strings longer than the routine's cap
      list(x = c(strrep("ab", 400), paste0(strrep("ab", 399), "b"), strrep("ba", 400)), k = 511),
      # count bound equal to the distance at the cap ("abc"/"xyz": 3, "abx"/"xyz": 2),
      # and far below it for anagrams ("abcd"/"dcba": bound 0, distance 4)
      list(x = c("abc", "xyz", "abx", "cab", "abcd", "dcba", "aab", "abb"), k = 2),
      list(x = c("abc", "xyz", "abx", "cab", "abcd", "dcba", "aab", "abb"), k = 3),
      # the bit-parallel distance at 1, 30 and 31 bytes, and at the cap
      list(x = c("a", "b", strrep("ab", 15), paste0("b", strrep("ab", 14), "a"),
                 paste0(strrep("ab", 15), "c"), paste0("xy", strrep("ab", 14))), k = 2),
      list(x = c(strrep("ab", 15), paste0(strrep("ba", 15)), paste0(strrep("ab", 13), "bbbb"),
                 paste0(strrep("ab", 15), "a")), k = 4),
      # every length within the cap: no bound is needed, every pair is within
      list(x = c("ab", "ba", "", "abc", "c"), k = 3)
    )
    for (case in cases) {
      b <- brute_matrix(case$x, case$x, case$k)
      info <- paste(path, case$x[1])
      expect_identical(unname(edit_matrix(case$x, max_dist = case$k)), b, info = info)
      rev_x <- rev(case$x)
      expect_identical(edit_match(rev_x, case$x, max_dist = case$k, dist = TRUE),
                       as.data.frame(brute_match(brute_matrix(rev_x, case$x, case$k))),
                       info = info)
    }
  })
})

test_that("a lookup keeps the first entry at the best distance across bounds and tiers", {
  both_paths(function(path) {
    # "bacd" (bound 0) is aligned before "abxy" (bound 2); both are at distance
    # 2, and the earlier entry in the table wins.
    expect_identical(edit_match("abcd", c("abxy", "bacd"), max_dist = 5, dist = TRUE),
                     data.frame(match = 1L, dist = 2L))
    # A round of 4 finds "bacd" (position 5, distance 2); the next candidate,
    # "abxy", only ties, but from an earlier position: it is still aligned.
    expect_identical(edit_match("abcd", c("abxy", "dcba", "cdab", "dbca", "bacd"), max_dist = 5),
                     1L)
    # Nothing in the first tier (bounds up to 2); in the second, an anagram at
    # distance 12 and the nearest entry at 4 share the bound 4.
    table <- c("zzzzzzzzzzzz", "abcdefgh", "hgfedcbaxxxx", "abcdefghzzzzz")
    expect_identical(edit_match("abcdefghijkl", table, max_dist = 10, dist = TRUE),
                     as.data.frame(brute_match(brute_matrix("abcdefghijkl", table, 10))))
  })
})

test_that("a lookup's length band reaches exactly the cap and each tier's bound", {
  both_paths(function(path) {
    expect_identical(edit_match("ab", c("abcdef", "abcde"), max_dist = 3), 2L)
    expect_identical(edit_match("abcde", c("a", "ab"), max_dist = 3), 2L)
    expect_identical(edit_match(c("ab", "abcdef"), c("abcdef", "ab"), max_dist = 3, nomatch = 0L),
                     c(2L, 1L))
    # A table past 2,000 entries is searched in tiers (bounds up to 2, then 4,
    # ...): "abcd" is 2 longer than "ab", at distance 2, the first tier's edge.
    withr::local_seed(5)
    table <- c(replicate(2100, paste(sample(c("x", "y", "z"), 20, TRUE), collapse = "")), "abcd")
    expect_identical(edit_match("ab", table, max_dist = 10, dist = TRUE),
                     data.frame(match = 2101L, dist = 2L))
  })
})

test_that("a long string's nearest entry is found beyond the first tier", {
  # Anagrams of the query: every count bound is 0, every distance far above
  # the first tier's; the piece filter (long strings, many candidates) must
  # not drop them at that tier's cap.
  withr::local_seed(4)
  query <- paste(sample(letters[1:6], 40, TRUE), collapse = "")
  table <- replicate(2100, paste(sample(strsplit(query, "")[[1]]), collapse = ""))
  d <- align_edit(query, table, cigar = FALSE, progress = FALSE)$score
  expect_identical(edit_match(query, table, dist = TRUE, progress = FALSE),
                   data.frame(match = which.min(d), dist = min(d)))
})

test_that("the bit-parallel distance equals the routine's", {
  withr::local_seed(3)
  x <- random_strings(60, c("a", "b", "c"), 31, 4)
  x <- x[!is.na(x)]
  g <- expand.grid(i = seq_along(x), j = seq_along(x))
  # Every pair within 30 bytes and longer than the cap is filtered.
  kept <- velmora:::bit_filter(x, x, list(i = g$i, j = g$j), 3L)
  d <- align_edit(x[g$i], x[g$j], max_dist = 30, cigar = FALSE, progress = FALSE)$score
  short <- nchar(x[g$i]) %in% 1:30 & nchar(x[g$j]) <= 30 & pmax(nchar(x[g$i]), nchar(x[g$j])) > 3
  expect_setequal(kept$i + (kept$j - 1) * length(x), which(!short | d <= 3))
})

test_that("with use_bytes = TRUE, strings equal as characters but not as bytes are kept apart", {
  both_paths(function(path) {
    utf8 <- "caf\u00e9"
    latin1 <- iconv(utf8, "UTF-8", "latin1")
    # match() calls these equal; as bytes they are 5 against 4.
    expect_identical(edit_match(latin1, c(utf8, latin1), max_dist = 0, use_bytes = TRUE), 2L)
    m <- edit_matrix(c(utf8, latin1, "cafe"), max_dist = 3, use_bytes = TRUE)
    expect_identical(unname(m), matrix(c(0L, 2L, 2L, 2L, 0L, 1L, 2L, 1L, 0L), 3))
  })
})

test_that("the matrix carries names, NA rows, fill and works with hclust", {
  x <- c(a = "kitten", b = "sitting", c = NA, d = "mitten")
  m <- edit_matrix(x, max_dist = 2)
  expect_identical(dimnames(m), list(names(x), names(x)))
  expect_true(all(is.na(m["c", ])) && all(is.na(m[, "c"])))
  expect_identical(m["a", "d"], 1L)
  expect_identical(m["a", "b"], NA_integer_)
  expect_identical(diag(m)[-3], c(a = 0L, b = 0L, d = 0L))

  filled <- edit_matrix(x, max_dist = 2, fill = 3)
  expect_identical(filled["a", "b"], 3L)
  expect_true(is.na(filled["c", "c"]))
  expect_identical(edit_matrix("ab", "xyz", max_dist = 1, fill = Inf), matrix(Inf, 1, 1,
    dimnames = list("ab", "xyz")))
  expect_identical(dimnames(edit_matrix(c("ab", "b"), "abc")), list(c("ab", "b"), "abc"))

  reads <- c("ACGTACGTAA", "ACGTTCGTAA", "TTTTGGGGCC", "ACGTACGTA", "TTTTGGGGCA")
  tree <- stats::hclust(stats::as.dist(edit_matrix(reads, max_dist = 2, fill = 3)))
  expect_identical(unname(stats::cutree(tree, h = 2)), c(1L, 1L, 2L, 1L, 2L))

  expect_identical(dim(edit_matrix(character())), c(0L, 0L))
  expect_identical(dim(edit_matrix(character(), c("a", NA))), c(0L, 2L))
  expect_identical(edit_matrix(NA, c("", "a")), matrix(NA_integer_, 1, 2,
    dimnames = list(NA_character_, c("", "a"))))
})

test_that("factors and Biostrings sequences are read as their strings", {
  f <- factor(c(a = "ACGT", b = "AGT", c = "ACGT"))
  expect_identical(edit_matrix(f, max_dist = 2),
                   edit_matrix(c(a = "ACGT", b = "AGT", c = "ACGT"), max_dist = 2))
  expect_identical(edit_match(factor("AGTT"), f, max_dist = 1), 2L)
  skip_if_not_installed("Biostrings")
  dna <- Biostrings::DNAStringSet(c(r1 = "ACGTACGT", r2 = "ACGAACGT"))
  expect_identical(edit_matrix(dna, max_dist = 1),
                   edit_matrix(c(r1 = "ACGTACGT", r2 = "ACGAACGT"), max_dist = 1))
  expect_identical(edit_match(dna, "ACGAACGA", max_dist = 1), c(NA, 1L))
})

test_that("lookup follows match(): first entry on ties, nomatch, NA", {
  both_paths(function(path) {
    table <- c("abd", "abc", "abd", NA, "abe")
    x <- c("abx", "abcc", "abd", NA, "zzzz", "NA")
    expect_identical(edit_match(x, table, max_dist = 1), c(1L, 2L, 1L, NA, NA, NA))
    expect_identical(edit_match(x, table, max_dist = 1, nomatch = 0L), c(1L, 2L, 1L, 0L, 0L, 0L))
    expect_identical(edit_match(x, table, max_dist = 2, dist = TRUE),
                     data.frame(match = c(1L, 2L, 1L, NA, NA, NA),
                                dist = c(1L, 1L, 0L, NA, NA, NA)))
    words <- c("apple", "pear", "plum", "apple", "fig")
    expect_identical(edit_match(c("plum", "fig", "kiwi", "apple"), words, max_dist = 0),
                     match(c("plum", "fig", "kiwi", "apple"), words))
    # The nearest entry, not the first one within the cap.
    expect_identical(edit_match("abcdef", c("abcxyz", "abcdxf", "abcdef"), max_dist = 3), 3L)
    # Repeated and named queries, "" (3 from every entry of the table) and
    # a repeated entry tying with itself.
    expect_identical(edit_match(c(a = "", b = "abx", c = "abx", d = "abdd"), table, max_dist = 3),
                     c(1L, 1L, 1L, 1L))
    expect_identical(edit_match(character(), table), integer())
    expect_identical(edit_match("a", character()), NA_integer_)
  })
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
    list(quote(edit_match(1, "a")), "'x' must be a character vector"),
    list(quote(edit_match("a", list("a"))), "'table' must be a character vector"),
    list(quote(edit_match("a", "b", max_dist = -1)), "'max_dist'"),
    list(quote(edit_match("a", "b", nomatch = "x")), "'nomatch'"),
    list(quote(edit_match("a", "b", nomatch = 1:2)), "'nomatch'"),
    list(quote(edit_match("a", "b", dist = NA)), "'dist' must be TRUE or FALSE"),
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
  # Every batch to the workers, in several chunks a worker, so that one
  # string's candidates are split between chunks.
  withr::local_options(velmora.worker_seconds = 0)
  x <- random_strings(300, c("A", "C", "G", "T"), 10, 4)
  query <- replicate(30, paste(sample(letters, 10, TRUE), collapse = ""))
  table <- c(replicate(800, paste(sample(letters, 10, TRUE), collapse = "")), query[1:3])
  m <- edit_matrix(x, max_dist = 8, progress = FALSE)
  near <- edit_match(query, table, max_dist = 9, dist = TRUE, progress = FALSE)
  expect_identical(edit_matrix(x, max_dist = 8, cores = 2, progress = FALSE), m)
  expect_identical(edit_match(query, table, max_dist = 9, dist = TRUE, cores = 2,
                              progress = FALSE), near)
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, .libPaths, .libPaths())
  expect_identical(edit_matrix(x, max_dist = 8, cl = cl, progress = FALSE), m)
  expect_identical(edit_match(query, table, max_dist = 9, dist = TRUE, cl = cl,
                              progress = FALSE), near)
  skip_if_not_installed("future.apply")
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  expect_identical(edit_matrix(x, max_dist = 8, future = TRUE, progress = FALSE), m)
  expect_identical(edit_match(query, table, max_dist = 9, dist = TRUE, future = TRUE,
                              progress = FALSE), near)
})

test_that("a lookup of long strings aligns each candidate at most once", {
  withr::local_seed(11)
  work <- velmora:::match_work
  counted <- function(expr) {
    work$pairs <- 0
    work$piece_passes <- 0
    value <- expr
    list(value = value, pairs = work$pairs, passes = work$piece_passes)
  }
  # No byte in common: the count bound rules the pair out without an alignment.
  run <- counted(edit_match(strrep("A", 2000), c(strrep("C", 2000), "G"), dist = TRUE))
  expect_identical(run$value, data.frame(match = NA_integer_, dist = NA_integer_))
  expect_identical(c(run$pairs, run$passes), c(0, 0))
  # Equal composition, so no bound prunes: each entry is aligned once, and
  # the piece filter runs once a tier at most (the tiers double up to 511).
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  query <- c(dna(1500), dna(1200))
  table <- c(dna(1500), dna(1400), dna(1300))
  run <- counted(edit_match(query, table, dist = TRUE, progress = FALSE))
  expect_identical(as.list(run$value), brute_match(brute_matrix(query, table, 511)))
  expect_lte(run$pairs, length(query) * length(table))
  expect_lte(run$passes, 10)
})
