test_that("align_edit pairs element by element, recycles length 1 and keeps input order", {
  a <- c("saturday", "ACGT", "AAB", "aba")
  b <- c("sunday", "AGT", "AB", "bab")
  x <- align_edit(a, b, max_dist = 3)
  expect_s3_class(x, c("velmora_alignments", "data.frame"), exact = TRUE)
  expect_identical(names(x), c("score", "resolved", "cigar", "rescore_ok", "wellformed_ok",
                               "a", "b"))
  for (i in seq_along(a)) {
    raw <- align_one(a[i], b[i], 3L, TRUE)
    expect_identical(as.list(x[i, 1:5]), raw, ignore_attr = TRUE, info = a[i])
  }
  expect_identical(c(x$a, x$b), c(a, b))
  one <- align_edit("ACGT", c("AGT", "ACGT", "TTTTTTT"), max_dist = 2)
  expect_identical(one$score, c(1L, 0L, NA))
  expect_identical(one$resolved, c(TRUE, TRUE, FALSE))
  expect_identical(align_edit(c("AGT", "ACGT"), "ACGT")$cigar, c("MIMM", "MMMM"))
  expect_identical(align_edit("ACGT", "AGT", cigar = FALSE)$cigar, NA_character_)
})

test_that("zero-length input gives zero rows of the same columns and types", {
  full <- align_edit("a", "b")
  for (x in list(align_edit(character(), character()), align_edit(character(), "a"),
                 align_edit("a", character()))) {
    expect_identical(nrow(x), 0L)
    expect_identical(vapply(x, typeof, ""), vapply(full, typeof, ""))
  }
})

test_that("NA in a or b gives an NA row, never the alignment of the text 'NA'", {
  x <- align_edit(c("NA", NA, "ab"), c(NA, "NA", NA))
  expect_true(all(is.na(unlist(x[1:5]))))
  expect_identical(x$a, c("NA", NA, "ab"))
  y <- align_edit(c(NA, "ACGT"), "AGT")
  expect_true(all(is.na(unlist(y[1, 1:5]))))
  expect_identical(y$score, c(NA, 1L))
  expect_identical(align_edit(NA, "a")$score, NA_integer_)  # a logical NA counts as a string
})

test_that("bad arguments are refused before any work, naming the argument", {
  cases <- list(
    list(quote(align_edit(1, "a")), "'a' must be a character vector, not an object of type double"),
    list(quote(align_edit("a", list("b"))), "'b' must be a character vector, not an object of type list"),
    list(quote(align_edit("a", data.frame(b = "b"))), "not an object of class data.frame"),
    list(quote(align_edit(as.raw(1), "a")), "use as.character()"),
    list(quote(align_edit(c("a", "b"), c("a", "b", "c"))), "'a' and 'b' must have the same length"),
    list(quote(align_edit("a", "b", max_dist = 512)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = -1)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = 2.5)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = NA)), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = c(1, 2))), "'max_dist'"),
    list(quote(align_edit("a", "b", max_dist = "3")), "'max_dist'"),
    list(quote(align_edit("a", "b", cigar = NA)), "'cigar' must be TRUE or FALSE"),
    list(quote(align_edit("a", "b", cigar = 1)), "'cigar' must be TRUE or FALSE"),
    list(quote(align_edit("a", "b", progress = "no")), "'progress'"),
    list(quote(align_edit("a", "b", cores = 0)), "'cores'"),
    list(quote(align_edit("a", "b", cl = 2)), "'cl' must be a cluster"),
    list(quote(align_edit("a", "b", 3, TRUE, 4)), "unused argument (arguments after"),
    list(quote(align_edit("a", "b", maxdist = 3)), "unused argument: maxdist (did you mean 'max_dist'?)"),
    # The names of other packages.
    list(quote(align_edit("a", "b", maxDist = 1)), "maxDist (did you mean 'max_dist'?)"),
    list(quote(edit_match("a", "b", useBytes = TRUE)), "useBytes (did you mean 'use_bytes'?)"),
    list(quote(align_local("a", "b", nthread = 2)), "nthread (did you mean 'cores'?)"),
    list(quote(edit_matrix("a", prog = FALSE)), "prog (did you mean 'progress'?)"),
    # Biostrings' pairwiseAlignment() names, with how their values convert.
    list(quote(align_local(pattern = "a", subject = "b")),
         "pattern (did you mean 'a'? Biostrings' pattern), subject (did you mean 'b'?"),
    list(quote(align_local("a", "b", gapOpening = 2, gapExtension = 1)),
         paste("gapOpening (did you mean 'gap_open'? Biostrings' gapOpening is gap_open - gap_extend),",
               "gapExtension (did you mean 'gap_extend'? the same value as Biostrings' gapExtension)")),
    list(quote(align_edit("a", "b", type = "global")), "type (align_local() is Biostrings' type = \"local\""),
    list(quote(align_edit("a", "b", gapOpening = 2)), "gap penalties are align_local()'s gap_open"),
    # Above the largest cap: named, whichever function.
    list(quote(align_edit("a", "b", max_dist = 1000)), "'max_dist' must be at most 511 (the default)"),
    list(quote(edit_match("a", "b", max_dist = Inf)), "'max_dist' must be at most 511 (the default)"),
    list(quote(edit_matrix("a", max_dist = 512)), "'max_dist' must be at most 511 (the default)"),
    list(quote(align_edit(matrix(c("a", "b", "c", "d"), 2), "b")),
         "'a' is a matrix (2 x 2) and would be read as one vector of its 4 elements"),
    list(quote(edit_match("a", matrix("b", 1, 2))), "'table' is a matrix (1 x 2)"),
    list(quote(edit_match("a", "b", nomatch = 2.5)), "'nomatch' must be a single whole number"),
    list(quote(edit_match("a", "b", nomatch = TRUE)), "'nomatch' must be a single whole number"),
    list(quote(edit_match("a", "b", nomatch = 1e10)), "'nomatch' must be a single whole number"),
    list(quote(edit_match("a", "b", nomatch = Inf)), "'nomatch' must be a single whole number"),
    list(quote(edit_match("a", "b", nomatch = "0")), "'nomatch' must be a single whole number"),
    # Checked also when there is nothing to align.
    list(quote(align_edit(character(), character(), progress = "no")), "'progress'"),
    list(quote(align_edit(NA, "a", cigar = "yes")), "'cigar' must be TRUE or FALSE"),
    list(quote(align_edit(character(), "a", cores = 0)), "'cores'"),
    list(quote(align_local(character(), "a", progress = "no")), "'progress'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  expect_identical(edit_match(c("a", "z"), "b", max_dist = 0, nomatch = 0), c(0L, 0L))
  expect_identical(edit_match("z", "b", max_dist = 0, nomatch = NA), NA_integer_)
  expect_identical(align_edit("ab", "ab", max_dist = 0)$score, 0L)
  expect_identical(align_edit("ab", "ba", max_dist = 511L)$score, 2L)
})

test_that("factors, Biostrings sequences and names are read; names become row names", {
  labels <- factor(c("kitten", "flaw", "kitten"), levels = c("flaw", "kitten"))
  for (f in list(align_edit, align_local)) {
    x <- f(labels, c(s1 = "sitting", s2 = "lawn", s3 = "mitten"))
    expect_identical(x, f(c("kitten", "flaw", "kitten"), c("sitting", "lawn", "mitten")),
                     ignore_attr = "row.names")
    expect_identical(row.names(x), c("s1", "s2", "s3"))
    # Names of a win over those of b, except when a is recycled; missing and
    # repeated names are filled in and made unique.
    expect_identical(row.names(f(c(r = "a", r = "b", "c", NA), c(x = "a", y = "b", z = "c", w = "d"))),
                     c("r", "r.1", "3", "4"))
    expect_identical(row.names(f(c(one = "a"), c(x = "a", y = "b"))), c("x", "y"))
    expect_identical(row.names(f(c(one = "a"), c("a", "b"))), c("1", "2"))
  }
  expect_identical(alignment(align_edit(c(k = "kitten", f = "flaw"), "lawn"), "f")$a, "flaw")
  skip_if_not_installed("Biostrings")
  reads <- Biostrings::DNAStringSet(c(read1 = "ACGTTGCA", read2 = "GGGTTT"))
  genome <- Biostrings::DNAString("TTACGTAGCAGGGTTTAA")
  x <- align_local(reads, genome)
  expect_identical(x, align_local(c(read1 = "ACGTTGCA", read2 = "GGGTTT"), "TTACGTAGCAGGGTTTAA"))
  expect_identical(row.names(x), c("read1", "read2"))
  expect_identical(align_edit(Biostrings::AAStringSet(c("MKV", "MV")), Biostrings::BString("MKV"))$score,
                   c(0L, 1L))
  expect_identical(chars_as_bytes(reads, genome)$key, c("A", "C", "G", "T"))
  expect_error(align_edit(Biostrings::DNAStringSetList(reads), "A"),
               "'a' must be a character vector, not an object of class DNAStringSetList")
})

# Seen with reads saved by saveRDS() and read back in a session without
# Biostrings: checking the input for a factor attached Biostrings and its
# dependencies to the search path.
test_that("Biostrings sequences are read in a fresh session without attaching a package", {
  skip_on_cran()
  skip_if_not_installed("Biostrings")
  skip_without_child_processes()
  file <- withr::local_tempfile(fileext = ".rds")
  saveRDS(Biostrings::DNAStringSet(c(r1 = "ACGTTGCA", r2 = "GGGTTT")), file)
  child <- run_child_r(c(
    "library(velmora)",
    sprintf("reads <- readRDS(%s)", deparse(file)),
    "before <- search()",
    "x <- align_local(reads, 'TTACGTAGCAGGGTTTAA')",
    "saveRDS(list(attached = setdiff(search(), before), names = row.names(x), score = x$score),",
    "        Sys.getenv('VELMORA_CHILD_OUT'))"), timeout = 120)
  expect_identical(child$status, 0L, info = child$output)
  expected <- align_local(c(r1 = "ACGTTGCA", r2 = "GGGTTT"), "TTACGTAGCAGGGTTTAA")
  expect_identical(child$value, list(attached = character(), names = c("r1", "r2"),
                                     score = expected$score))
})
