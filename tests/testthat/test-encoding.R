utf8 <- "caf\u00e9"
latin1 <- iconv(utf8, "UTF-8", "latin1")

# The Latin-1 bytes of "café" with no declared encoding, and marked "bytes".
undeclared <- function() {
  x <- latin1
  Encoding(x) <- "unknown"
  x
}
as_bytes <- function(x) {
  Encoding(x) <- "bytes"
  x
}

test_that("strings R calls equal are aligned as equal; use_bytes = TRUE aligns the bytes", {
  expect_true(latin1 == utf8)
  expect_identical(edit_match(latin1, c("cafe", utf8)), 2L)
  expect_identical(edit_match(latin1, c("cafe", utf8), use_bytes = TRUE), 1L)
  expect_identical(edit_match(utf8, c("x", latin1), max_dist = 0), 2L)
  expect_identical(unname(edit_matrix(c(utf8, latin1, "cafe"), max_dist = 3)),
                   matrix(c(0L, 0L, 2L, 0L, 0L, 2L, 2L, 2L, 0L), 3))
  expect_identical(edit_matrix(latin1, utf8, use_bytes = TRUE)[[1]], 2L)
  x <- align_edit(c(latin1, utf8), utf8)
  expect_identical(x$score, c(0L, 0L))
  # The row carries the string as aligned, so that its view fits its bytes.
  expect_identical(charToRaw(x$a[1]), charToRaw(utf8))
  expect_identical(format(alignment(x, 1))[2], "a 1 caf.. 5")
  expect_identical(align_edit(latin1, utf8, use_bytes = TRUE)$score, 2L)
  expect_identical(align_local(latin1, utf8)$score, 10L)
  # Bytes-marked strings and the raw routines take the bytes as they are.
  expect_identical(align_edit(as_bytes(latin1), utf8)$score, 2L)
  expect_identical(align_one(latin1, utf8, 511L, FALSE)$score, 2L)
  expect_error(align_edit("a", "b", use_bytes = NA), "'use_bytes' must be TRUE or FALSE")
})

test_that("Latin-1 bytes 0x80 to 0x9F are read as R reads them, never as escape text", {
  euro <- "\x80"
  Encoding(euro) <- "latin1"
  expect_true(euro == "\u20ac")
  expect_identical(align_edit(euro, "\u20ac")$score, 0L)
  # 0x81 has no character in Windows-1252: R's enc2utf8() writes "<81>";
  # the string is read as ISO 8859-1 instead, where it is U+0081.
  odd <- "a\x81\x80"
  Encoding(odd) <- "latin1"
  expect_identical(align_edit(odd, "a\u0081\u0080")$score, 0L)
  expect_identical(charToRaw(align_edit(odd, "x")$a), as.raw(c(0x61, 0xc2, 0x81, 0xc2, 0x80)))
  expect_identical(edit_match(odd, c("x", "a\u0081\u0080"), max_dist = 0), 2L)
})

test_that("chars_as_bytes() splits every string into its characters, or names the one it cannot", {
  input <- c(latin1, utf8, "cafe", NA, "", "\u5317\u4eac", "\U0001F600!", "e\u0301")
  x <- chars_as_bytes(input, c(second = "caf\u00e8"))
  decode <- function(s) {
    if (is.na(s)) NA_character_ else paste(x$key[as.integer(charToRaw(s))], collapse = "")
  }
  expect_identical(vapply(x$a, decode, "", USE.NAMES = FALSE), enc2utf8(input))
  expect_identical(decode(x$b), "caf\u00e8")
  expect_identical(align_edit(x$a[1:3], x$b)$score, c(1L, 1L, 1L))
  # Each side keeps its own names.
  expect_null(names(x$a))
  expect_identical(names(x$b), "second")

  refused <- list(
    list(c("ok", undeclared()), "'a' element 2, \"caf\\xe9\", is not valid UTF-8"),
    list(c(wrong = {s <- latin1; Encoding(s) <- "UTF-8"; s}), "is not valid UTF-8"),
    list(c("ok", as_bytes(utf8)), "'a' element 2, \"caf\\xc3\\xa9\", is marked as \"bytes\"")
  )
  for (case in refused) {
    expect_error(chars_as_bytes(case[[1]], "cafe"), case[[2]], fixed = TRUE)
  }
  expect_error(chars_as_bytes("a", undeclared()), "Encoding(x) <- \"latin1\"", fixed = TRUE)
  many <- intToUtf8(0x4e00 + 1:256, multiple = TRUE)
  expect_error(chars_as_bytes(many, "a"), "257 distinct characters.*each pair on its own")
  # An empty side, or none: recoded all the same.
  expect_identical(chars_as_bytes(c(NA, "ebbb"), character(0)),
                   list(a = c(NA, "\001\002\002\002"), b = character(0), key = c("e", "b")))
  expect_identical(chars_as_bytes("abc"), chars_as_bytes("abc", character(0)))
})

# Recoded strings hold codes 0x80 to 0xFF that are no text: outside UTF-8
# locales, unmarked, they were read as native Latin-1 and each made two bytes.
test_that("recoded strings align as they are in a Latin-1 locale, and view as characters", {
  latin1_locale <- c("en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1")
  old <- Sys.getlocale("LC_CTYPE")
  set <- Filter(nzchar, lapply(latin1_locale, function(l) suppressWarnings(Sys.setlocale("LC_CTYPE", l))))
  withr::defer(Sys.setlocale("LC_CTYPE", old))
  skip_if(!length(set), "no Latin-1 locale (localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)")
  expect_false(l10n_info()[["UTF-8"]])
  cjk <- intToUtf8(0x4e00 + 1:130, multiple = TRUE)
  x <- chars_as_bytes(paste(cjk, collapse = ""), paste(c(cjk[-130], cjk[1]), collapse = ""))
  expect_identical(align_edit(x$a, x$b)$score, 1L)
  expect_identical(align_local(x$a, x$b)$score, 258L)
  expect_identical(edit_match(x$a, x$b, max_dist = 3, dist = TRUE)$dist, 1L)
  expect_identical(unname(edit_matrix(x$a, x$b)), matrix(1L))
  # The view keeps its columns lined up where the console shows <U+4E01>.
  view <- format(alignment(align_edit(x$a, x$b), key = x$key), width = 80)
  shown <- enc2native(sub(" +[0-9]+$", "", view[2:4]))
  expect_identical(length(unique(nchar(shown, "width"))), 1L)
  expect_match(view[2], "^a +1 ")
})
