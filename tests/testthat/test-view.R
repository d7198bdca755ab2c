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

test_that("alignment() shows the bytes a row was aligned from, after [<-, rbind() and subsetting", {
  fw <- align_local(c("ACGTACGTAA", "GATTACA"), "TTGATTACATT")
  rv <- align_local(c("ACGTACGTAA", "TGTAATC"), "TTGATTACATT")
  best <- fw
  best[2, ] <- rv[2, ]
  combined <- list(list(best, 2), list(rbind(fw[1, ], rv[2, ]), 2),
                   list(rbind(fw, rv)[c(4, 1), ], 1), list(rbind(fw, rv), "4"))
  for (case in combined) {
    v <- alignment(case[[1]], case[[2]])
    expect_identical(c(v$a, v$b), c("TGTAATC", "TTGATTACATT"), info = case[[2]])
    expect_identical(format(v)[2:4], c("a 3 TAAT 6", "    |.||", "b 2 TGAT 5"), info = case[[2]])
  }
  # Columns assigned apart from their sequences: refused, not shown.
  mixed <- fw
  mixed[2, c("score", "a_start", "b_start", "a_end", "b_end", "cigar")] <-
    rv[2, c("score", "a_start", "b_start", "a_end", "b_end", "cigar")]
  expect_error(alignment(mixed, 2), "row 2 of 'x' was not aligned from these sequences")
  # A row of a result with other parameters shows no parameters of its own.
  other <- rbind(fw[1, ], align_local("TGTAATC", "TTGATTACATT", match = 5)[1, ])
  expect_match(format(alignment(other, 2))[1], "(scoring parameters not known)", fixed = TRUE)
  expect_match(format(alignment(other, 1))[1], "(match 2, mismatch -1", fixed = TRUE)
  # Without the columns a and b, the sequences must be given, and must fit.
  bare <- fw[, 1:10]
  expect_error(alignment(bare, 2), "column a was dropped): give 'a'", fixed = TRUE)
  expect_identical(alignment(bare, 2, a = "GATTACA", b = "TTGATTACATT")$a, "GATTACA")
  expect_error(alignment(bare, 2, a = "GATTACC", b = "TTGATTACATT"), "not aligned from these")
  expect_error(alignment(bare, 2, a = "GAT", b = "TTGATTACATT"), "outside the sequences")
})

test_that("alignment() refuses bad arguments and notes rows without an alignment", {
  x <- align_local(c(first = "GATTACA", second = "TT"), "GATTACA")
  bad <- list(
    list(quote(alignment(data.frame(score = 1))), "'x' must be a result"),
    list(quote(alignment(x, 3)), "'i' must be a single row"),
    list(quote(alignment(x, 0)), "'i' must be a single row"),
    list(quote(alignment(x, c(1, 2))), "'i' must be a single row"),
    list(quote(alignment(x, NA)), "'i' must be a single row"),
    list(quote(alignment(x, TRUE)), "'i' must be a single row"),
    list(quote(alignment(x, "third")), "'i' must be a single row"),
    list(quote(alignment(x, a = c("A", "B"))), "'a' must be a single string"),
    list(quote(alignment(x, b = 1)), "'b' must be a single string"),
    list(quote(alignment(x, key = 1:3)), "'key' must be the key"),
    list(quote(alignment(x[, c("score", "resolved")])), "lost the columns"),
    list(quote(alignment(x[, c("score", "cigar", "a", "b")])), "lost the columns"),
    list(quote(format(alignment(x), max_columns = 0)), "'max_columns'"),
    list(quote(alignment(x, 1.5)), "'i' must be a single row of 'x': a whole number"),
    list(quote(alignment(x, Inf)), "'i' must be a single row of 'x': a whole number"),
    list(quote(format(alignment(x), width = NA)), "'width' must be a single finite number"),
    list(quote(print(alignment(x), width = "a")), "'width' must be a single finite number"),
    list(quote(format(alignment(x), width = Inf)), "'width' must be a single finite number"),
    list(quote(print(x, n = NA)), "'n' must be a single whole number"),
    list(quote(print(x, n = -1)), "'n' must be a single whole number"),
    list(quote(rbind(x, align_edit("A", "A"))), "cannot rbind() edit and local alignments"),
    list(quote(rbind(align_edit("A", "A")[, c("score", "cigar")], x)),
         "cannot rbind() edit and local alignments")
  )
  for (case in bad) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  expect_identical(alignment(x, "second")$a, "TT")
  notes <- list(
    list(align_local(strrep("A", 8192), strrep("C", 8192)), "the grid exceeds the cell limit"),
    list(align_local(NA, "A"), "a sequence is NA"),
    list(align_edit("abc", "xyz", max_dist = 1), "the distance exceeds max_dist"),
    list(align_edit("abc", "abd", cigar = FALSE), "the alignment was not asked for (cigar = FALSE)"),
    list(align_local("AAA", "CCC"), "no alignment")
  )
  for (case in notes) {
    v <- alignment(case[[1]])
    expect_identical(v$note, case[[2]])
    expect_identical(format(v)[2], paste0("  (", case[[2]], ")"))
  }
})

test_that("long alignments print a bounded view with a note of what is left out", {
  withr::local_seed(7)
  long <- paste(sample(c("A", "C", "G", "T"), 5000, TRUE), collapse = "")
  v <- alignment(align_edit(long, long))
  # The bytes of a shown, read back from the view.
  shown <- function(lines) {
    a <- lines[startsWith(lines, "a ")]
    paste(sub("^a +[0-9]+ ([^ ]+) +[0-9]+$", "\\1", a), collapse = "")
  }
  lines <- format(v, width = 80)
  expect_identical(shown(lines), substr(long, 1, 1000))
  expect_identical(lines[length(lines)],
                   "# ... 4,000 more alignment columns: print(x, max_columns = Inf) shows all 5,000")
  all <- format(v, width = 80, max_columns = Inf)
  expect_identical(shown(all), long)
  expect_false(any(grepl("more alignment columns", all)))
  withr::local_options(velmora.max_columns = 100)
  expect_length(format(v, width = 80), 1L + 3L * 2L + 1L)
  expect_output(print(v, width = 80), "4,900 more alignment columns")
})

test_that("alignments of chars_as_bytes() show the characters through their key", {
  r <- chars_as_bytes("gr\u00fcne Stra\u00dfe", "grune Strasse")
  x <- align_edit(r$a, r$b)
  expect_identical(format(alignment(x, key = r$key))[c(2, 4)],
                   c("a  1 gr\u00fcne Stra-\u00dfe 12", "b  1 grune Strasse 13"))
  expect_identical(format(alignment(x))[2], "a  1 ..........-.. 12")
})

test_that("alignments by characters keep their columns lined up, and a foreign key is refused", {
  # Wide (CJK, emoji) and combining characters: each column as wide as its
  # widest character, the combining accent on a space.
  r <- chars_as_bytes("北京😀éx", "北大😀ex")
  v <- format(alignment(align_edit(r$a, r$b), key = r$key))
  widths <- nchar(v[2:4], "width")
  expect_identical(widths[1], widths[3])
  expect_identical(v[2:4], c("a 1 \u5317\u4eac\U0001F600e \u0301x 6", "    | . | | |",
                              "b 1 \u5317\u5927\U0001F600e-x 5"))
  # The key of another call: refused when it lacks a character for a byte.
  other <- chars_as_bytes("ab", "ab")$key
  expect_error(alignment(align_edit(r$a, r$b), key = other),
               "'key' holds 2 characters, but row 1 holds byte 7: it is not the key")
  # Without a key, every byte is a column of its own, as before.
  expect_identical(format(alignment(align_edit("ab", "ab")), width = 20)[2], "a 1 ab 2")
})

test_that("the self-check summary counts the rows without an op string", {
  x <- align_edit(c("", "ab", "abc", NA), c("", "ab", "xyz", "a"), max_dist = 1)
  expect_identical(x$rescore_ok, c(FALSE, TRUE, FALSE, NA))
  expect_identical(tail(capture.output(print(x)), 1),
                   "# self-checks (rescore_ok, wellformed_ok) pass on 1 of 1 alignment; 3 rows without an op string, not counted")
})

test_that("print() labels column subsets by their kind and counts the rows left out", {
  e <- align_edit(c("saturday", "ab", "abc"), "sunday")
  out <- capture.output(print(e[, c("score", "resolved")], n = 1))
  expect_identical(out[1], "<velmora edit alignments: 3 pairs>")
  expect_identical(out[length(out)], "# ... 2 more rows")
  expect_match(capture.output(print(e[2:3, "cigar", drop = FALSE]))[1], "velmora edit alignments")
  expect_match(capture.output(print(align_local("A", "A")["score"]))[1], "velmora local alignments")
  expect_false(any(grepl("more rows", capture.output(print(e, n = 3)))))
})

test_that("plot() draws a dot plot of one alignment and passes graphical parameters on", {
  x <- alignment(align_local("GATTACAGATTACA", "CCGATTACAGG"))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit(unlink(file), add = TRUE)
  grDevices::dev.control("enable")
  expect_identical(plot(x), x)
  expect_identical(plot(x, word = 3), x)
  unresolved <- alignment(align_edit("AB", "CD", max_dist = 0))
  expect_identical(plot(unresolved), unresolved)
  # Each title and limit given replaces the plot's own.
  titles <- list(main = "T-main", sub = "T-sub", xlab = "T-xlab", ylab = "T-ylab")
  do.call(plot, c(list(x), titles, list(xlim = c(0, 30), ylim = c(0, 20), xaxs = "r")))
  drawn <- paste(deparse(grDevices::recordPlot()[[1]]), collapse = " ")
  for (t in titles) expect_match(drawn, t, fixed = TRUE)
  expect_equal(graphics::par("usr")[1:2], c(-1.2, 31.2))
  # NULL means the default colours, as in R's graphics.
  plot(x, col = NULL)
  expect_match(paste(deparse(grDevices::recordPlot()[[1]]), collapse = " "), "grey55", fixed = TRUE)
  grDevices::dev.off()
  expect_error(plot(x, word = 0), "'word'")
  for (col in list("nocolour", -1, Inf, NA, list(), c("red", "blue", "green"))) {
    expect_error(plot(x, col = col), "'col' must be one or two colours", info = deparse(col))
  }
  huge <- alignment(align_local(strrep("A", 5001), strrep("A", 5001), cigar = FALSE))
  expect_error(plot(huge), "too long for a dot plot")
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
  bad <- list(
    list(quote(cigar_from_sam("3M2S")), "'cigar' must be run lengths"),
    list(quote(cigar_from_sam("M3")), "'cigar' must be run lengths"),
    list(quote(cigar_from_sam(3)), "'cigar' must be a character vector, not an object of type double"),
    list(quote(cigar_from_sam(factor("3M"))), "'cigar' must be a character vector, not an object of class factor"),
    list(quote(cigar_from_sam(NULL)), "'cigar' must be a character vector, not NULL"),
    # Run lengths past what an R string holds: an error, never the text "NA".
    list(quote(cigar_from_sam(c("2M", "99999999999M"))), "element 2 expands to more than 2^31 - 1"),
    list(quote(cigar_from_sam("1M99999999999I")), "element 1 expands"),
    list(quote(cigar_from_sam("2147483647M1M")), "element 1 expands"),
    list(quote(cigar_from_sam(c("1M", "M"))), "(element 2: \"M\")"),
    list(quote(cigar_from_sam("3M3")), "'cigar' must be run lengths"),
    list(quote(cigar_from_sam("3MM")), "'cigar' must be run lengths")
  )
  for (case in bad) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("CIGAR checks of very long strings stay within the stack and quote a short cut", {
  long <- strrep("12M", 3.4e6)  # about 10^7 bytes
  for (bad in c(paste0(long, "S"), paste0("S", long))) {
    msg <- tryCatch(cigar_from_sam(bad), error = conditionMessage)
    expect_match(msg, "^'cigar' must be run lengths .*\\(10,200,001 characters\\)\\)$")
    expect_lt(nchar(msg), 200)
  }
  msg <- tryCatch(cigar_to_sam(c("M", paste0(strrep("M", 1e7), "S"))), error = conditionMessage)
  expect_match(msg, "element 2: \"MMMM.*\\(10,000,001 characters\\)\\)$")
  expect_lt(nchar(msg), 200)
})

test_that("chars_as_bytes makes the aligners count characters", {
  a <- c("caf\u00e9", NA, "")
  expect_identical(align_edit(a, "cafe")$score, c(2L, NA, 4L))
  x <- chars_as_bytes(a, "cafe")
  expect_identical(align_edit(x$a, x$b)$score, c(1L, NA, 4L))
  expect_identical(x$key, c("c", "a", "f", "\u00e9", "e"))
  expect_error(chars_as_bytes(intToUtf8(256 + 1:256, multiple = TRUE), "a"), "at most 255")
})

test_that("rbind() of local results with different columns names them", {
  plus <- align_local(c("ACGTACGT", "TTGACC"), "GACGTACGTT")
  both <- align_local(c("ACGTACGT", "TTGACC"), "GACGTACGTT", strand = "both")
  expect_error(rbind(plus, both), "only some have the columns 'strand'")
  expect_equal(nrow(rbind(both, both)), 4L)
})
