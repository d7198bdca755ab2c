# Reading alignments: one row of a result as an object of its own, its
# three-line view and its dot plot, and the printing of whole results.

#' One alignment, for viewing and plotting
#'
#' Takes one row of a result of [align_edit()] or [align_local()] together
#' with its two sequences. Printing it shows the three-line view: the aligned
#' bytes of `a`, a match line (`|` an equal pair, `.` a differing pair, a
#' blank against a gap) and the aligned bytes of `b`, with `-` for gaps and
#' the 1-based byte positions of the first and last byte of each line, cut
#' into blocks that fit the console width. Bytes outside printable ASCII are
#' shown as `.`. [plot()][plot.velmora_alignment] draws a dot plot with the
#' alignment's path.
#'
#' @param x A result of [align_edit()] or [align_local()].
#' @param i Row of `x`: a single number (default 1) or row name. Rows keep
#'   their link to the inputs when `x` is subset with `[`.
#' @param a,b The two sequences of the pair. By default taken from the
#'   inputs that `x` was computed from, found through the row names; give
#'   them when the rows of `x` come from more than one result (for example
#'   after `rbind()`), where that link no longer holds.
#' @return An object of class `velmora_alignment`: a list with elements
#'   `kind` ("edit" or "local"), `a`, `b`, `score`, `cigar`, `a_start`,
#'   `a_end`, `b_start`, `b_end` (1-based byte positions; for an edit
#'   alignment the whole strings), `params` and `note` (why there is no
#'   alignment, or `NULL`).
#' @seealso [plot.velmora_alignment()]
#' @examples
#' x <- align_local("GATTACAGATTACA", "TTACGGATTA")
#' alignment(x)
#' print(alignment(x), width = 20)
#' @export
alignment <- function(x, i = 1L, a = NULL, b = NULL) {
  if (!inherits(x, "velmora_alignments")) {
    stop("'x' must be a result of align_edit() or align_local()", call. = FALSE)
  }
  info <- attr(x, "velmora")
  if (length(i) != 1L || is.na(i)) stop("'i' must be a single row of 'x'", call. = FALSE)
  row <- if (is.character(i)) match(i, row.names(x)) else as.integer(i)
  if (is.na(row) || row < 1L || row > nrow(x)) stop("'i' must be a single row of 'x'", call. = FALSE)
  # Row names record the position in the inputs, also after subsetting.
  pos <- as.integer(row.names(x)[row])
  pick <- function(given, kept, name) {
    if (!is.null(given)) {
      if (!is.character(given) || length(given) != 1L) {
        stop(sprintf("'%s' must be a single string", name), call. = FALSE)
      }
      return(given)
    }
    if (is.null(kept) || is.na(pos) || (length(kept) != 1L && pos > length(kept))) {
      stop(sprintf("the inputs of 'x' are not known: give '%s'", name), call. = FALSE)
    }
    kept[[if (length(kept) == 1L) 1L else pos]]
  }
  a <- pick(a, info$a, "a")
  b <- pick(b, info$b, "b")
  r <- x[row, , drop = FALSE]
  out <- list(kind = info$kind, a = a, b = b, score = r$score, cigar = r$cigar,
              a_start = 1L, a_end = nbytes(a), b_start = 1L, b_end = nbytes(b),
              params = info$params, note = NULL)
  if (identical(info$kind, "local")) {
    out[c("a_start", "a_end", "b_start", "b_end")] <- r[c("a_start", "a_end", "b_start", "b_end")]
  }
  out$note <- if (is.na(a) || is.na(b)) {
    "a sequence is NA"
  } else if (isTRUE(r$too_large)) {
    "the grid exceeds the cell limit"
  } else if (is.na(r$score)) {
    "the distance exceeds max_dist"
  } else if (is.na(r$cigar)) {
    "the alignment was not asked for (cigar = FALSE)"
  } else if (!nzchar(r$cigar)) {
    "no alignment"
  }
  structure(out, class = "velmora_alignment")
}

nbytes <- function(x) if (is.na(x)) NA_integer_ else nchar(x, type = "bytes")

# The columns of an alignment: per column the byte of a and of b (NA against
# a gap) and the 1-based position in a and b reached after it.
alignment_columns <- function(x) {
  ops <- strsplit(x$cigar, "", fixed = TRUE)[[1L]]
  gap_in_b <- if (x$kind == "edit") "D" else "I"  # consumes a byte of a only
  uses_a <- ops != setdiff(c("I", "D"), gap_in_b)
  uses_b <- ops != gap_in_b
  pos_a <- x$a_start - 1L + cumsum(uses_a)
  pos_b <- x$b_start - 1L + cumsum(uses_b)
  bytes_a <- charToRaw(x$a)
  bytes_b <- charToRaw(x$b)
  list(ops = ops, pos_a = pos_a, pos_b = pos_b,
       a = ifelse(uses_a, show_bytes(bytes_a[pmax(pos_a, 1L)]), "-"),
       b = ifelse(uses_b, show_bytes(bytes_b[pmax(pos_b, 1L)]), "-"))
}

show_bytes <- function(raw) {
  code <- as.integer(raw)
  out <- rep(".", length(code))
  printable <- code >= 32L & code <= 126L
  out[printable] <- vapply(as.list(raw[printable]), rawToChar, "")
  out
}

header_line <- function(x) {
  p <- x$params
  if (x$kind == "edit") {
    sprintf("Edit alignment, distance %s (max_dist %d)", format(x$score), p$max_dist)
  } else {
    sprintf("Local alignment, score %s (match %d, mismatch %d, gap_open %d, gap_extend %d)",
            format(x$score), p$match, p$mismatch, p$gap_open, p$gap_extend)
  }
}

#' @rdname alignment
#' @param width Console width to fit the view into (default
#'   `getOption("width")`).
#' @param ... Not used.
#' @export
format.velmora_alignment <- function(x, width = getOption("width"), ...) {
  head <- header_line(x)
  if (!is.null(x$note)) return(c(head, paste0("  (", x$note, ")")))
  cols <- alignment_columns(x)
  mid <- ifelse(cols$ops == "M", "|", ifelse(cols$ops == "X", ".", " "))
  digits <- nchar(max(c(cols$pos_a, cols$pos_b, 1L)))
  block <- max(10L, width - 2L * digits - 5L)
  n <- length(cols$ops)
  # Position reached before each column; a block starts one byte further.
  prev_a <- c(x$a_start - 1L, cols$pos_a)
  prev_b <- c(x$b_start - 1L, cols$pos_b)
  lines <- head
  for (from in seq(1L, n, by = block)) {
    to <- min(n, from + block - 1L)
    span <- from:to
    lines <- c(lines,
               sprintf("a %*d %s %*d", digits, prev_a[from] + 1L,
                       paste(cols$a[span], collapse = ""), digits, cols$pos_a[to]),
               sprintf("  %*s %s", digits, "", paste(mid[span], collapse = "")),
               sprintf("b %*d %s %*d", digits, prev_b[from] + 1L,
                       paste(cols$b[span], collapse = ""), digits, cols$pos_b[to]))
  }
  lines
}

#' @rdname alignment
#' @export
print.velmora_alignment <- function(x, width = getOption("width"), ...) {
  cat(format(x, width = width), sep = "\n")
  invisible(x)
}

#' Dot plot of one alignment
#'
#' Draws a dot for every pair of positions where `a` and `b` hold equal
#' bytes (or, with `word` above 1, begin equal runs of `word` bytes), `a`
#' along the horizontal axis and `b` along the vertical one, and the
#' alignment's path over it: diagonal steps for aligned pairs, horizontal
#' steps for bytes of `a` alone, vertical steps for bytes of `b` alone.
#' Meant for sequences of up to a few thousand bytes.
#'
#' @param x One alignment, from [alignment()].
#' @param word Length of the equal runs that make a dot (default 1): longer
#'   words clear the background noise of small alphabets such as DNA.
#' @param col Colours of the dots and of the path.
#' @param ... Further graphical parameters for [graphics::plot.default()],
#'   such as `main`.
#' @return `x`, invisibly.
#' @examples
#' x <- align_local("GATTACAGATTACAGATTACA", "CCGATTACAGTTACAGG")
#' plot(alignment(x))
#' @export
plot.velmora_alignment <- function(x, word = 1, col = c("grey55", "red"), ...) {
  check_whole(word, "word", 1L, .Machine$integer.max)
  ra <- if (is.na(x$a)) raw() else charToRaw(x$a)
  rb <- if (is.na(x$b)) raw() else charToRaw(x$b)
  n <- length(ra)
  m <- length(rb)
  if (as.double(n) * m > 2.5e7) {
    stop("'x' is too long for a dot plot (more than 25,000,000 pairs of positions)",
         call. = FALSE)
  }
  graphics::plot.default(NA, xlim = c(0.5, max(n, 1) + 0.5), ylim = c(0.5, max(m, 1) + 0.5),
                         xlab = "a (byte position)", ylab = "b (byte position)",
                         xaxs = "i", yaxs = "i", main = header_line(x), ...)
  if (n >= word && m >= word) {
    dots <- outer(as.integer(ra), as.integer(rb), "==")
    k <- as.integer(word)
    if (k > 1L) {
      hit <- dots[seq_len(n - k + 1L), seq_len(m - k + 1L), drop = FALSE]
      for (s in seq_len(k - 1L)) {
        hit <- hit & dots[s + seq_len(n - k + 1L), s + seq_len(m - k + 1L), drop = FALSE]
      }
      dots[] <- FALSE
      dots[seq_len(n - k + 1L), seq_len(m - k + 1L)] <- hit
    }
    if (any(dots)) {
      graphics::image(seq_len(n), seq_len(m), dots * 1L, col = c("transparent", col[1L]),
                      add = TRUE, useRaster = TRUE)
    }
  }
  if (is.null(x$note)) {
    cols <- alignment_columns(x)
    graphics::lines(c(x$a_start - 0.5, cols$pos_a + 0.5), c(x$b_start - 0.5, cols$pos_b + 0.5),
                    col = col[2L], lwd = 2)
  }
  invisible(x)
}

#' @export
print.velmora_alignments <- function(x, ..., n = 10L) {
  info <- attr(x, "velmora")
  kind <- if (identical(info$kind, "edit")) "edit" else "local"
  cat(sprintf("<velmora %s alignments: %d pair%s>\n", kind, nrow(x),
              if (nrow(x) == 1L) "" else "s"))
  # The self-checks are summed up below the table rather than shown per row.
  shown <- unclass_alignments(x)[seq_len(min(n, nrow(x))), , drop = FALSE]
  flags <- c("rescore_ok", "wellformed_ok")
  checked <- all(c("cigar", flags) %in% names(x))
  if (checked) shown <- shown[setdiff(names(shown), flags)]
  if (is.character(shown$cigar)) {
    long <- !is.na(shown$cigar) & nchar(shown$cigar) > 24L
    shown$cigar[long] <- paste0(substr(shown$cigar[long], 1L, 21L), "...")
  }
  if (nrow(shown)) print(shown, ...)
  if (nrow(x) > n) cat(sprintf("# ... %d more rows\n", nrow(x) - n))
  built <- if (checked) !is.na(x$cigar) & nzchar(x$cigar) else FALSE
  if (any(built)) {
    passed <- sum(built & x$rescore_ok & x$wellformed_ok)
    cat(sprintf("# self-checks (rescore_ok, wellformed_ok) pass on %d of %d alignment%s\n",
                passed, sum(built), if (sum(built) == 1L) "" else "s"))
  }
  invisible(x)
}

unclass_alignments <- function(x) {
  attr(x, "velmora") <- NULL
  class(x) <- "data.frame"
  x
}
