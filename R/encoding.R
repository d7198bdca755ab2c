# Alignment works on bytes; this file documents it and offers a way to align
# by characters instead.

#' Alignment is by bytes
#'
#' velmora compares strings byte by byte. Every byte value is a symbol of its
#' own: no case folding, no alphabet. Strings with a declared encoding are
#' first translated to UTF-8, as R does when it compares strings (see
#' "Declared encodings"). A character that takes several bytes takes
#' several positions: in UTF-8, "é" is two symbols, the bytes `C3 A9`, so
#' [align_edit()] puts "café" at distance 2 from "cafe". Scores, the letters of `cigar`, the positions `a_start`,
#' `a_end`, `b_start`, `b_end` and the limits (`max_dist`, the local cell
#' limit) all count bytes. For ASCII text bytes and characters coincide.
#'
#' @section Declared encodings:
#' R compares strings as text: a Latin-1 "café" (marked `"latin1"`) and a
#' UTF-8 "café" are equal by `==` and [match()]. [align_edit()],
#' [align_local()], [edit_match()] and [edit_matrix()] compare what R
#' compares: strings with a declared encoding are translated to UTF-8
#' before aligning (so both "café" are at distance 0, and their positions
#' count UTF-8 bytes), strings marked `"bytes"` are aligned as they are, and
#' so are strings in the native encoding of a UTF-8 locale. The columns `a`
#' and `b` of a result hold the strings as aligned. With `use_bytes = TRUE`
#' every string is aligned as the bytes it holds, whatever its encoding.
#' The raw routines [align_one()] and [align_sw_one()] always take the
#' bytes as they are. Like R, velmora reads the Latin-1 bytes 0x80 to 0x9F
#' as Windows-1252 (0x80 is "€"); a string holding one of the five bytes
#' Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which R
#' turns into escape text such as `<81>`, is read as ISO 8859-1 instead.
#'
#' @section Unicode normalisation:
#' One character can be written in Unicode in more than one way: "é" is
#' the one code point U+00E9 (two UTF-8 bytes, the composed form, NFC) or
#' "e" followed by the combining accent U+0301 (three bytes, the decomposed
#' form, NFD). R's `==` tells the two apart, and so does velmora: the two
#' spellings of "café" are at distance 3 (2 with [chars_as_bytes()]). Text
#' from different sources (file systems, keyboards, web forms) may differ
#' this way; bring it to one form first, for example with
#' `utf8::utf8_normalize()` or `stringi::stri_trans_nfc()`.
#'
#' @section Positions in non-ASCII strings:
#' `substr()` counts characters, so on UTF-8 text the byte positions of
#' [align_local()] pick the wrong stretch without a warning: in "naïve café"
#' the word "café" is bytes 8 to 12 but characters 7 to 10, so `substr()`
#' with the byte positions returns "afé". Cut the bytes instead, then mark
#' the piece as UTF-8 again:
#' ```
#' x <- "na\u00efve caf\u00e9"
#' r <- align_local(x, "caf\u00e9")       # a_start 8, a_end 12: bytes
#' piece <- rawToChar(charToRaw(x)[r$a_start:r$a_end])
#' Encoding(piece) <- "UTF-8"            # the word, whole
#' ```
#' The row's view, `alignment(r)`, shows each byte of a non-ASCII character
#' as `.`.
#'
#' @section Aligning by characters:
#' To count characters instead, give each distinct character a byte of its
#' own before aligning, as [chars_as_bytes()] does for up to 255 distinct
#' characters across both vectors (names of many scripts, such as Chinese,
#' may hold more: recode fewer strings at a time, each pair on its own if
#' need be). Positions then count characters, so
#' `substr()` on the original strings picks the aligned stretch. The recoded
#' strings are bytes 1 to 255 with no meaning as text: view their alignment
#' with `alignment(x, i, key = key)`, which shows each byte as the character
#' it stands for.
#'
#' @name velmora-encoding
#' @aliases velmora_bytes
#' @examples
#' word <- "caf\u00e9"
#' align_edit(word, "cafe")$score                           # 2: two bytes against one
#' chars <- chars_as_bytes(word, "cafe")
#' align_edit(chars$a, chars$b)$score                       # 1: one character
#' alignment(align_edit(chars$a, chars$b), key = chars$key) # shown as characters
#'
#' # Byte positions on UTF-8 text: cut bytes, not characters.
#' x <- "na\u00efve caf\u00e9"
#' r <- align_local(x, word)
#' c(r$a_start, r$a_end)                                    # 8 12: bytes
#' substr(x, r$a_start, r$a_end)                            # wrong: counts characters
#' piece <- rawToChar(charToRaw(x)[r$a_start:r$a_end])
#' Encoding(piece) <- "UTF-8"
#' piece                                                    # the aligned stretch
NULL

#' Recode characters as single bytes
#'
#' Gives every distinct character of `a` and `b` together one byte (1 to
#' 255, in order of first appearance), so that the aligners count
#' characters rather than bytes. See [velmora-encoding].
#'
#' Strings are read as text in UTF-8: those with a declared encoding are
#' translated first (a Latin-1 "é" and a UTF-8 "é" are one character).
#' A string whose characters are not known is refused with an error that
#' names it: one marked `"bytes"`, and one that is not valid UTF-8 (such as
#' Latin-1 bytes with no declared encoding; [validUTF8()] finds them, and
#' `Encoding(x) <- "latin1"` or [iconv()] makes them text). So decoding
#' with the key, `paste(key[as.integer(charToRaw(s))], collapse = "")`,
#' always gives back the input, in UTF-8. Characters are code points: a
#' letter and its combining accent are two (see "Unicode normalisation" in
#' [velmora-encoding]).
#'
#' @param a,b Character vectors (or what [align_edit()] accepts: factors,
#'   Biostrings sequences); `NA` stays `NA`. `b` may be left out (for
#'   [edit_matrix()] of one vector): it is then empty.
#' @return A list with the recoded `a` and `b` (each with its own names),
#'   and `key`: the characters in the order of their byte values. The
#'   recoded strings are marked `"bytes"` (see [Encoding()]), so that every
#'   function of the package aligns them as they are, in any locale. Give
#'   `key` to [alignment()] to view an alignment of the recoded strings as
#'   characters. More than 255 distinct characters are an error.
#' @examples
#' x <- chars_as_bytes(c("gr\u00fcn", "gr\u00fcn"), c("grun", "gr\u00fcne"))
#' align_edit(x$a, x$b)
#' @export
chars_as_bytes <- function(a, b = character()) {
  a <- check_characters(check_strings(a, "a"), "a")
  b <- check_characters(check_strings(b, "b"), "b")
  split <- strsplit(c(a, b), "", fixed = TRUE)
  key <- unique(unlist(split, use.names = FALSE))
  key <- key[!is.na(key)]
  if (length(key) > 255L) {
    stop(sprintf(paste("'a' and 'b' hold %d distinct characters; at most 255 fit in single",
                       "bytes. Recode fewer strings at a time (each pair on its own,",
                       "chars_as_bytes(a[i], b[i]), rarely holds 255), or align the UTF-8",
                       "bytes as they are, where a character of k bytes counts up to k"),
                 length(key)), call. = FALSE)
  }
  codes <- as.raw(seq_along(key))
  recoded <- vapply(split, function(ch) {
    if (length(ch) == 1L && is.na(ch)) NA_character_ else rawToChar(codes[match(ch, key)])
  }, "", USE.NAMES = FALSE)
  # Unmarked, codes 0x80 to 0xFF would be read as text of the native
  # encoding and translated before aligning (outside UTF-8 locales).
  Encoding(recoded) <- "bytes"
  n <- length(a)
  list(a = stats::setNames(recoded[seq_len(n)], names(a)),
       b = stats::setNames(recoded[n + seq_along(b)], names(b)), key = key)
}

# The strings of x as UTF-8 text whose characters are known, or an error
# naming the first that is not: marked "bytes", or not valid UTF-8 (a
# native string of another encoding, or a wrongly declared one).
check_characters <- function(x, name) {
  na <- is.na(x)
  bytes <- !na & Encoding(x) == "bytes"
  if (any(bytes)) {
    i <- which(bytes)[1L]
    stop(sprintf(paste("'%s' element %d, %s, is marked as \"bytes\", so its characters are",
                       "not known: declare its encoding (Encoding(x) <- \"latin1\" or",
                       "\"UTF-8\") or convert it with iconv()"),
                 name, i, quote_string(x[i])), call. = FALSE)
  }
  invalid <- !na & !validUTF8(x)
  if (any(invalid)) {
    i <- which(invalid)[1L]
    stop(sprintf(paste("'%s' element %d, %s, is not valid UTF-8, so its characters are not",
                       "known: if it is Latin-1, declare it with Encoding(x) <- \"latin1\" or",
                       "convert it with iconv(x, \"latin1\", \"UTF-8\"); validUTF8() finds",
                       "such strings, enc2utf8() converts declared ones"),
                 name, i, quote_string(x[i])), call. = FALSE)
  }
  # Marked as UTF-8, so that strsplit() splits characters in any locale
  # (NA stays NA; a vector of one value serves any length, 0 included).
  Encoding(x) <- "UTF-8"
  x
}

# ---- the strings R compares --------------------------------------------------

# The strings as R's `==` and match() compare them: those with a declared
# encoding (latin1; native strings in a locale that is neither UTF-8 nor
# ASCII) translated to UTF-8, strings marked "bytes" and UTF-8 left as they
# are. With use_bytes = TRUE, every string as it is.
compared_strings <- function(x, use_bytes = FALSE) {
  if (use_bytes || !length(x)) return(x)
  enc <- Encoding(x)
  latin1 <- enc == "latin1"
  if (any(latin1)) x[latin1] <- latin1_to_utf8(x[latin1])
  native <- if (native_translates()) !is.na(x) & enc == "unknown"
  if (any(native)) {
    utf8 <- iconv(x[native], "", "UTF-8")
    # A string that is not valid in the native encoding keeps its bytes.
    x[native][!is.na(utf8)] <- utf8[!is.na(utf8)]
  }
  x
}

# Latin-1 strings in UTF-8 as R reads them, with the bytes 0x80 to 0x9F as
# Windows-1252 (0x80 is the euro sign); a string holding one of the five
# bytes Windows-1252 leaves undefined, which R would turn into escape text
# such as "<81>", is read as ISO 8859-1, where every byte is a character.
latin1_to_utf8 <- function(x) {
  out <- iconv(x, "CP1252", "UTF-8")
  undefined <- is.na(out)
  if (any(undefined)) out[undefined] <- iconv(x[undefined], "latin1", "UTF-8")
  out
}

# Whether R translates strings in the native encoding before comparing them
# with UTF-8 ones: in a locale that is neither UTF-8 nor plain ASCII.
native_translates <- function() {
  info <- l10n_info()
  if (isTRUE(info[["UTF-8"]])) return(FALSE)
  codeset <- if (is.null(info[["codeset"]])) "" else toupper(info[["codeset"]])
  !isTRUE(info[["UTF-8"]]) && !codeset %in% c("", "ANSI_X3.4-1968", "US-ASCII", "ASCII")
}

# A string for an error message: at most `width` characters, its length
# when it was cut, and for a string that is not valid UTF-8 (or marked
# "bytes") every byte outside printable ASCII as \xNN.
quote_string <- function(x, width = 40L) {
  if (identical(Encoding(x), "latin1")) x <- latin1_to_utf8(x)
  unit <- "characters"
  if (validUTF8(x) && !identical(Encoding(x), "bytes")) {
    Encoding(x) <- "UTF-8"
    size <- nchar(x)
    text <- substr(x, 1L, width)
  } else {
    unit <- "bytes"
    raw <- charToRaw(x)
    size <- length(raw)
    raw <- raw[seq_len(min(size, width))]
    plain <- raw >= as.raw(32L) & raw <= as.raw(126L)
    text <- paste(ifelse(plain, vapply(as.list(raw), rawToChar, ""),
                         sprintf("\\x%02x", as.integer(raw))), collapse = "")
  }
  if (size > width) sprintf("\"%s...\" (%s %s)", text, format(size, big.mark = ","), unit)
  else sprintf("\"%s\"", text)
}

# ---- case ------------------------------------------------------------------------

# The strings with the ASCII letters a-z turned into A-Z, byte by byte, so
# that no other byte changes (UTF-8 and Latin-1 alike); NA stays NA and
# every string keeps its encoding mark and the vector its names.
fold_case <- function(x) {
  ok <- which(!is.na(x))
  if (!length(ok)) return(x)
  s <- x[ok]
  enc <- Encoding(s)
  Encoding(s) <- "bytes"
  len <- nchar(s, "bytes")
  raw <- charToRaw(paste(s, collapse = ""))
  lower <- raw >= as.raw(0x61) & raw <= as.raw(0x7a)
  raw[lower] <- as.raw(as.integer(raw[lower]) - 32L)
  all <- rawToChar(raw)
  Encoding(all) <- "bytes"
  end <- cumsum(len)
  s <- substring(all, end - len + 1L, end)
  Encoding(s) <- enc
  x[ok] <- s
  x
}
