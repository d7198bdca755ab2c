# Alignment works on bytes; this file documents it and offers a way to align
# by characters instead.

#' Alignment is by bytes
#'
#' velmora compares strings byte by byte. Every byte value is a symbol of its
#' own, and nothing is translated: no case folding, no alphabet, no
#' conversion between encodings. A character that takes several bytes takes
#' several positions: in UTF-8, "é" is two symbols, the bytes `C3 A9`, so
#' [align_edit()] puts "café" at distance 2 from "cafe", and the same word
#' in Latin-1 (where "é" is the one byte `E9`) at distance 2 from its UTF-8
#' form. Scores, the letters of `cigar`, the positions `a_start`,
#' `a_end`, `b_start`, `b_end` and the limits (`max_dist`, the local cell
#' limit) all count bytes. For ASCII text bytes and characters coincide.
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
#' characters across both vectors. Positions then count characters, so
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
#' @param a,b Character vectors (or what [align_edit()] accepts: factors,
#'   Biostrings sequences); `NA` stays `NA`.
#' @return A list with the recoded `a` and `b`, and `key`: the characters
#'   in the order of their byte values. Give `key` to [alignment()] to view
#'   an alignment of the recoded strings as characters.
#' @examples
#' x <- chars_as_bytes(c("gr\u00fcn", "gr\u00fcn"), c("grun", "gr\u00fcne"))
#' align_edit(x$a, x$b)
#' @export
chars_as_bytes <- function(a, b) {
  a <- check_strings(a, "a")
  b <- check_strings(b, "b")
  split <- strsplit(enc2utf8(c(a, b)), "", fixed = TRUE)
  key <- unique(unlist(split, use.names = FALSE))
  key <- key[!is.na(key)]
  if (length(key) > 255L) {
    stop(sprintf("'a' and 'b' hold %d distinct characters; at most 255 fit in bytes",
                 length(key)), call. = FALSE)
  }
  codes <- as.raw(seq_along(key))
  recoded <- vapply(split, function(ch) {
    if (length(ch) == 1L && is.na(ch)) NA_character_ else rawToChar(codes[match(ch, key)])
  }, "")
  n <- length(a)
  list(a = recoded[seq_len(n)], b = recoded[n + seq_along(b)], key = key)
}
