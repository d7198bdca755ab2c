test_that("results print as a table; the three-line view marks gaps and 1-based ends and wraps", {
  edit <- align_edit(c("saturday", "aba"), c("sunday", "bab"))
  local <- align_local(c("xxACGTACGTACGTTTGCAyy", "ACG"),
                       c("ACGACGTACGTTTGAC", "TTT"))
  expect_snapshot({
    local
    local[2:1, c("score", "cigar")]
    alignment(edit, 1)
    alignment(edit[2, ], 1)
    print(alignment(local, 1), width = 18)
    alignment(local, 2)
    alignment(align_edit("abc", "xyz", max_dist = 1))
    alignment(align_local(c("A", NA), "A"), 2)
  })
})

test_that("alignment() finds the inputs of a row, also after subsetting", {
  x <- align_local(c("AAAA", "CCGG", "TTT"), "CCGGTTT")
  sub <- x[c(3, 2), ]
  v <- alignment(sub, 1)
  expect_identical(c(v$a, v$b), c("TTT", "CCGGTTT"))
  expect_identical(alignment(sub, "2")$a, "CCGG")
  expect_identical(alignment(rbind(x, x), 4, a = "AAAA", b = "CCGGTTT")$a, "AAAA")
  expect_error(alignment(x, 4), "'i'")
  expect_error(alignment(data.frame(score = 1)), "'x'")
})

test_that("plot() draws a dot plot of one alignment", {
  x <- alignment(align_local("GATTACAGATTACA", "CCGATTACAGG"))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit(unlink(file))
  expect_identical(plot(x), x)
  expect_identical(plot(x, word = 3), x)
  unresolved <- alignment(align_edit("AB", "CD", max_dist = 0))
  expect_identical(plot(unresolved), unresolved)
  grDevices::dev.off()
  expect_error(plot(x, word = 0), "'word'")
})

test_that("CIGAR strings round-trip between one letter per column and run lengths", {
  ops <- c("MMMIMMMM", "XMMDDDIM", "M", "", NA, strrep("M", 120))
  expect_identical(cigar_to_sam(ops[1:2]), c("3M1I4M", "3M3D1I1M"))
  expect_identical(cigar_to_sam(ops[1:2], eqx = TRUE), c("3=1I4=", "1X2=3D1I1="))
  expect_identical(cigar_from_sam(cigar_to_sam(ops, eqx = TRUE)), ops)
  expect_identical(cigar_from_sam(cigar_to_sam(ops)), chartr("X", "M", ops))
  # The op strings of both aligners go through.
  x <- align_local("ACGTTTACGTACGT", "ACGTACGTACCT")$cigar
  expect_identical(cigar_from_sam(cigar_to_sam(x, eqx = TRUE)), x)
  expect_error(cigar_to_sam("MMS"), "'ops'")
  expect_error(cigar_to_sam(1), "'ops'")
  expect_error(cigar_from_sam("3M2S"), "'cigar'")
  expect_error(cigar_from_sam("M3"), "'cigar'")
})

test_that("chars_as_bytes makes the aligners count characters", {
  a <- c("caf\u00e9", NA, "")
  expect_identical(align_edit(a, "cafe")$score, c(2L, NA, 4L))
  x <- chars_as_bytes(a, "cafe")
  expect_identical(align_edit(x$a, x$b)$score, c(1L, NA, 4L))
  expect_identical(x$key, c("c", "a", "f", "\u00e9", "e"))
  expect_error(chars_as_bytes(intToUtf8(256 + 1:256, multiple = TRUE), "a"), "at most 255")
})
