# Reading alignments: one row of a result as an object of its own, its
# three-line view and its dot plot, and the printing of whole results.

#' One alignment, for viewing and plotting
#'
#' Takes one row of a result of [align_edit()] or [align_local()] together
#' with its two sequences. Printing it shows the three-line view: the aligned
#' bytes of `a`, a match line (`|` a pair of equal bytes, `.` a pair of
#' differing bytes, a blank against a gap) drawn from the bytes themselves,
#' and the aligned bytes of `b`, with `-` for gaps and the 1-based byte
#' positions of the first and last byte of each line, cut into blocks that
#' fit the console width. [plot()][plot.velmora_alignment] draws a dot plot
#' with the alignment's path.
#'
#' @section Which bytes are shown:
#' Every row of a result carries its two sequences in the columns `a` and
#' `b`, so a row keeps them through subsetting, `[<-`, `rbind()` and
#' reordering. Before showing a row, `alignment()` checks that its op string
#' fits the bytes: it consumes exactly the aligned stretches, and its `M`
#' and `X` columns pair equal and differing bytes. A row that fails (for
#' example one whose columns were assigned separately from different
#' results) is refused with an error rather than shown with bytes it was not
#' computed from.
#'
#' @section Bytes outside printable ASCII:
#' Other bytes, among them each byte of a multi-byte UTF-8 character, are
#' shown as `.`. For alignments of strings recoded by [chars_as_bytes()],
#' give its `key`: each byte is then shown as the character it stands for,
#' and positions count characters. Every line of a column is padded to the
#' console width of its widest character (two columns for most CJK
#' characters and emoji), and a combining mark, which takes none, is shown
#' on a space. A key that has no character for a byte of the row is
#' refused: it is not the key of the call that recoded these strings (a key
#' of another call with as many characters or more cannot be told apart).
#' The strings of a result are those aligned: in UTF-8 where their encoding
#' was declared (see [velmora-encoding]), so the bytes shown are UTF-8 bytes.
#'
#' @section Long alignments:
#' Printing shows the first `max_columns` alignment columns (default
#' `getOption("velmora.max_columns", 1000)`) and a line saying how many are
#' left out; `print(v, max_columns = Inf)` shows them all.
#'
#' @param x A result of [align_edit()] or [align_local()].
#' @param i Row of `x`: a single whole number (default 1) or row name.
#' @param a,b The two sequences of the pair. By default the row's columns
#'   `a` and `b`; give them when those columns have been dropped.
#' @param key `NULL` (default), or the `key` of [chars_as_bytes()] that
#'   recoded the sequences: bytes are then shown as the characters they
#'   stand for.
#' @return An object of class `velmora_alignment`: a list with elements
#'   `kind` ("edit" or "local"), `a`, `b`, `score`, `cigar`, `a_start`,
#'   `a_end`, `b_start`, `b_end` (1-based byte positions; for an edit
#'   alignment the whole strings), `params` (`NULL` when the scoring
#'   parameters of the row are not known: they are those of the result `x`,
#'   and a row taken from a result with other parameters does not rescore to
#'   its score under them), `key` and `note` (why there is no alignment, or
#'   `NULL`).
#' @seealso [plot.velmora_alignment()], [alignment_stats()]
#' @examples
#' x <- align_local(c(first = "GATTACAGATTACA", second = "ACGT"), "TTACGGATTA")
#' alignment(x)
#' alignment(x, "second")
#' print(alignment(x), width = 20)
#' # Alignments by characters, shown as characters:
#' r <- chars_as_bytes("gr\u00fcne Stra\u00dfe", "grune Strasse")
#' alignment(align_edit(r$a, r$b), key = r$key)
#' @export
alignment <- function(x, i = 1L, a = NULL, b = NULL, key = NULL) {
  kind <- alignment_kind(x)
  row <- pick_row(x, i)
  a <- row_sequence(x, row, a, "a")
  b <- row_sequence(x, row, b, "b")
  if (!is.null(key)) check_key(key, c(a, b), row$label)
  cell <- function(name) if (name %in% names(x)) x[[name]][[row$index]] else NA
  out <- list(kind = kind, a = a, b = b, score = cell("score"), cigar = cell("cigar"),
              a_start = 1L, a_end = nbytes(a), b_start = 1L, b_end = nbytes(b),
              params = attr(x, "velmora")$params, key = key, note = NULL,
              ignore_case = isTRUE(attr(x, "velmora")$ignore_case))
  if (identical(kind, "local")) {
    ends <- c("a_start", "a_end", "b_start", "b_end")
    out[ends] <- lapply(ends, cell)
  }
  out$note <- missing_alignment(out, too_large = isTRUE(cell("too_large")))
  if (is.null(out$note)) {
    check_fit(out, row$label)
    if (!rescores(out)) out$params <- NULL
  }
  structure(out, class = "velmora_alignment")
}

# The kind of a result that still has the columns a view needs.
alignment_kind <- function(x) {
  if (!inherits(x, "velmora_alignments")) {
    stop("'x' must be a result of align_edit() or align_local()", call. = FALSE)
  }
  kind <- result_kind(x)
  need <- c("score", "cigar", if (identical(kind, "local")) c("a_start", "a_end", "b_start", "b_end"))
  if (is.null(kind) || !all(need %in% names(x))) {
    stop("'x' has lost the columns an alignment needs (score, cigar and, for local ",
         "alignments, a_start to b_end)", call. = FALSE)
  }
  kind
}

# The row `i` names (a whole number or a row name): its index, and its label
# for messages.
pick_row <- function(x, i) {
  if (length(i) != 1L || is.na(i) || !(is.character(i) || is.numeric(i)) ||
      (is.numeric(i) && (!is.finite(i) || i != trunc(i)))) {
    stop("'i' must be a single row of 'x': a whole number or a row name", call. = FALSE)
  }
  index <- if (is.character(i)) match(i, row.names(x)) else as.integer(i)
  if (is.na(index) || index < 1L || index > nrow(x)) {
    stop("'i' must be a single row of 'x'", call. = FALSE)
  }
  list(index = index, label = if (is.character(i)) sprintf("\"%s\"", i) else index)
}

# One sequence of the row: the one given, else the row's column.
row_sequence <- function(x, row, given, name) {
  if (!is.null(given)) {
    if (!is.character(given) || length(given) != 1L) {
      stop(sprintf("'%s' must be a single string", name), call. = FALSE)
    }
    return(given)
  }
  known <- pair_strings(x, row$index)[[name]]
  if (is.null(known)) {
    stop(sprintf("the sequences of the rows of 'x' are not known (column %s was dropped): give '%s'",
                 name, name), call. = FALSE)
  }
  known
}

# Why the row has no alignment to show, or NULL when it has one.
missing_alignment <- function(x, too_large) {
  if (is.na(x$a) || is.na(x$b)) return("a sequence is NA")
  if (too_large) return("the grid exceeds the cell limit")
  if (is.na(x$score)) return("the distance exceeds max_dist")
  if (is.na(x$cigar)) return("the alignment was not asked for (cigar = FALSE)")
  if (!nzchar(x$cigar)) return("no alignment")
  NULL
}

# A row whose op string does not fit its sequences is refused, not shown.
check_fit <- function(x, label) {
  problem <- misfit(x)
  if (!is.null(problem)) {
    stop(sprintf(paste("row %s of 'x' was not aligned from these sequences (%s):",
                       "were its columns assigned from different results?"),
                 label, problem), call. = FALSE)
  }
}

# A key fits a row when every byte of its strings stands for one of the
# key's characters; a key from another call of chars_as_bytes() mostly does
# not (one with as many characters cannot be told apart).
check_key <- function(key, strings, label) {
  if (!is.character(key) || length(key) > 255L || anyNA(key)) {
    stop("'key' must be the key of chars_as_bytes(): at most 255 characters, no NA",
         call. = FALSE)
  }
  strings <- strings[!is.na(strings)]
  top <- max(0L, as.integer(unlist(lapply(strings, charToRaw))))
  if (top > length(key)) {
    stop(sprintf(paste("'key' holds %d characters, but row %s holds byte %d: it is not the",
                       "key of the chars_as_bytes() call that recoded these strings"),
                 length(key), label, top), call. = FALSE)
  }
}

nbytes <- function(x) if (is.na(x)) NA_integer_ else nchar(x, type = "bytes")

# Why an alignment does not fit its two sequences, or NULL when it does: its
# letters, the stretches it consumes and the bytes its pairs join.
misfit <- function(x) {
  if (grepl("[^MXID]", x$cigar)) return("letters other than M, X, I and D")
  ends <- c(x$a_start, x$a_end, x$b_start, x$b_end)
  if (anyNA(ends) || x$a_start < 1L || x$b_start < 1L ||
      x$a_end > nbytes(x$a) || x$b_end > nbytes(x$b)) {
    return("its stretches lie outside the sequences")
  }
  cols <- alignment_columns(x)
  if (cols$pos_a[length(cols$pos_a)] != x$a_end || cols$pos_b[length(cols$pos_b)] != x$b_end) {
    return("its length does not match the aligned stretches")
  }
  pair <- cols$ops %in% c("M", "X")
  same <- cols$same[pair]
  if (any(same != (cols$ops[pair] == "M"))) return("its pairs do not join these bytes")
  if (x$kind == "edit" && x$score != sum(cols$ops != "M")) return("its score differs")
  NULL
}

# Whether the row's parameters give its score: local alignments are rescored
# with each run of equal gap letters as one gap; an edit distance is bounded
# by max_dist.
rescores <- function(x) {
  p <- x$params
  if (is.null(p)) return(FALSE)
  if (x$kind == "edit") return(!is.null(p$max_dist) && x$score <= p$max_dist)
  isTRUE(all.equal(op_score(strsplit(x$cigar, "", fixed = TRUE)[[1L]], p), as.double(x$score)))
}

# The columns of a row's alignment (the first `limit` of them), from op_walk(),
# and whether each joins equal bytes (without case when aligned so).
alignment_columns <- function(x, limit = Inf) {
  cols <- op_walk(x$cigar, x$kind, charToRaw(x$a), charToRaw(x$b), x$a_start, x$b_start, limit)
  cols$same <- if (isTRUE(x$ignore_case)) fold_raw(cols$raw_a) == fold_raw(cols$raw_b) else
    cols$raw_a == cols$raw_b
  cols
}

# One character per byte: the key's character for an alignment of recoded
# strings, else printable ASCII as itself and "." for any other byte.
show_bytes <- function(raw, key = NULL) {
  code <- as.integer(raw)
  out <- rep(".", length(code))
  if (!is.null(key)) {
    known <- code >= 1L & code <= length(key)
    out[known] <- key[code[known]]
    return(out)
  }
  printable <- code >= 32L & code <= 126L
  out[printable] <- vapply(as.list(raw[printable]), rawToChar, "")
  out
}

# Characters that take no console column (combining marks) put on a space,
# so that each stands in a column of its own.
on_space <- function(s) {
  zero <- nchar(s, "width") == 0L
  s[zero] <- paste0(" ", s[zero])
  s
}

header_line <- function(x) {
  p <- x$params
  if (x$kind == "edit") {
    sprintf("Edit alignment, distance %s (%s)", format(x$score),
            if (is.null(p)) "max_dist not known" else sprintf("max_dist %d", p$max_dist))
  } else if (is.null(p)) {
    sprintf("Local alignment, score %s (scoring parameters not known)", format(x$score))
  } else {
    sprintf("Local alignment, score %s (match %d, mismatch %d, gap_open %d, gap_extend %d)",
            format(x$score), p$match, p$mismatch, p$gap_open, p$gap_extend)
  }
}

#' @rdname alignment
#' @param width Console width to fit the view into: a finite number
#'   (default `getOption("width")`).
#' @param max_columns Largest number of alignment columns to show (default
#'   `getOption("velmora.max_columns", 1000)`); `Inf` shows all.
#' @param ... Not used.
#' @export
format.velmora_alignment <- function(x, width = getOption("width"),
                                     max_columns = getOption("velmora.max_columns", 1000L), ...) {
  check_width(width)
  if (!is.numeric(max_columns) || length(max_columns) != 1L || is.na(max_columns) ||
      max_columns < 1) {
    stop("'max_columns' must be a single number of at least 1, or Inf", call. = FALSE)
  }
  head <- header_line(x)
  if (!is.null(x$note)) return(c(head, paste0("  (", x$note, ")")))
  cols <- alignment_columns(x, limit = max_columns)
  cells <- view_cells(x, cols)
  digits <- nchar(max(c(x$a_end, x$b_end, 1L)))
  starts <- block_starts(cells$width, max(10L, width - 2L * digits - 5L))
  c(head, block_lines(x, cols, cells, starts, digits), left_out_line(x, length(cols$ops)))
}

# The three lines of each column, as text: the shown byte (or gap) of a and
# of b and the match mark between, with the console width of the column.
# Characters of a key may take two console columns (CJK, emoji) or none
# (combining marks, shown on a space): every line of a column is padded to
# the widest.
view_cells <- function(x, cols) {
  a <- ifelse(cols$uses_a, show_bytes(cols$raw_a, x$key), "-")
  b <- ifelse(cols$uses_b, show_bytes(cols$raw_b, x$key), "-")
  mid <- ifelse(!(cols$uses_a & cols$uses_b), " ", ifelse(cols$same, "|", "."))
  width <- rep(1L, length(cols$ops))
  if (!is.null(x$key)) {
    # Measured as the console shows them: outside UTF-8 locales a character
    # the native encoding lacks is shown as its code, <U+4E01>.
    a <- on_space(enc2native(a))
    b <- on_space(enc2native(b))
    width <- pmax(1L, nchar(a, "width"), nchar(b, "width"))
    pad <- function(s) paste0(s, strrep(" ", width - nchar(s, "width")))
    a <- pad(a)
    b <- pad(b)
    mid <- pad(mid)
  }
  list(a = a, mid = mid, b = b, width = width)
}

# The first column of each block: blocks of columns that fit `block`
# console columns (at least one column each).
block_starts <- function(width, block) {
  if (all(width == 1L)) return(seq(1L, max(length(width), 1L), by = block))
  starts <- 1L
  used <- 0L
  for (k in seq_along(width)) {
    if (used + width[k] > block && used > 0L) {
      starts <- c(starts, k)
      used <- 0L
    }
    used <- used + width[k]
  }
  starts
}

# Three lines a block: a's bytes, the match line and b's bytes, each
# sequence line between the positions of its first and last byte.
block_lines <- function(x, cols, cells, starts, digits) {
  n <- length(cols$ops)
  ends <- c(starts[-1L] - 1L, n)
  # Position reached before each column; a block starts one byte further.
  prev_a <- c(x$a_start - 1L, cols$pos_a)
  prev_b <- c(x$b_start - 1L, cols$pos_b)
  lines <- character()
  for (blk in seq_along(starts)[starts <= n]) {
    span <- starts[blk]:ends[blk]
    from <- starts[blk]
    to <- ends[blk]
    lines <- c(lines,
               sprintf("a %*d %s %*d", digits, prev_a[from] + 1L,
                       paste(cells$a[span], collapse = ""), digits, cols$pos_a[to]),
               sprintf("  %*s %s", digits, "", paste(cells$mid[span], collapse = "")),
               sprintf("b %*d %s %*d", digits, prev_b[from] + 1L,
                       paste(cells$b[span], collapse = ""), digits, cols$pos_b[to]))
  }
  lines
}

# How many alignment columns a view cut short leaves out, or nothing.
left_out_line <- function(x, shown) {
  total <- nchar(x$cigar)
  if (total <= shown) return(character())
  sprintf("# ... %s more alignment columns: print(x, max_columns = Inf) shows all %s",
          format(total - shown, big.mark = ","), format(total, big.mark = ","))
}

#' @rdname alignment
#' @export
print.velmora_alignment <- function(x, width = getOption("width"),
                                    max_columns = getOption("velmora.max_columns", 1000L), ...) {
  cat(format(x, width = width, max_columns = max_columns), sep = "\n")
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
#' @param col Colours of the dots and of the path (one colour serves both);
#'   `NULL`, as in R's graphics, means the default.
#' @param ... Further graphical parameters for [graphics::plot.default()],
#'   which draws the frame: titles (`main`, `sub`, `xlab`, `ylab`), limits
#'   (`xlim`, `ylim`), `xaxs`, `yaxs`, `asp`, `axes`, `ann` and the like.
#'   Each one given replaces the dot plot's own default.
#' @return `x`, invisibly.
#' @examples
#' x <- align_local("GATTACAGATTACAGATTACA", "CCGATTACAGTTACAGG")
#' plot(alignment(x))
#' plot(alignment(x), main = "GATTACA", xlab = "read", ylab = "reference")
#' @export
plot.velmora_alignment <- function(x, word = 1, col = c("grey55", "red"), ...) {
  check_whole(word, "word", 1L, .Machine$integer.max)
  if (is.null(col)) col <- c("grey55", "red")
  colours <- (is.character(col) || is.numeric(col)) && length(col) %in% 1:2 && !anyNA(col) &&
    !inherits(tryCatch(grDevices::col2rgb(col), condition = identity), "condition")
  if (!colours) {
    stop("'col' must be one or two colours (names, \"#RRGGBB\" or palette numbers)",
         call. = FALSE)
  }
  col <- rep_len(col, 2L)
  ra <- if (is.na(x$a)) raw() else charToRaw(x$a)
  rb <- if (is.na(x$b)) raw() else charToRaw(x$b)
  n <- length(ra)
  m <- length(rb)
  if (as.double(n) * m > 2.5e7) {
    stop("'x' is too long for a dot plot (more than 25,000,000 pairs of positions)",
         call. = FALSE)
  }
  frame <- list(x = NA, xlim = c(0.5, max(n, 1) + 0.5), ylim = c(0.5, max(m, 1) + 0.5),
                xlab = "a (byte position)", ylab = "b (byte position)",
                xaxs = "i", yaxs = "i", main = header_line(x))
  given <- list(...)
  frame <- c(frame[setdiff(names(frame), names(given))], given)
  do.call(graphics::plot.default, frame)
  if (n >= word && m >= word) {
    if (isTRUE(x$ignore_case)) {
      ra <- fold_raw(ra)
      rb <- fold_raw(rb)
    }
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
  check_whole(n, "n", 0L, .Machine$integer.max)
  kind <- result_kind(x)
  cat(sprintf("<velmora %salignments: %d pair%s>\n", if (is.null(kind)) "" else paste0(kind, " "),
              nrow(x), if (nrow(x) == 1L) "" else "s"))
  # The self-checks are summed up below the table rather than shown per row.
  shown <- unclass_alignments(x)[seq_len(min(n, nrow(x))), , drop = FALSE]
  flags <- c("rescore_ok", "wellformed_ok")
  checked <- all(c("cigar", flags) %in% names(x))
  if (checked) shown <- shown[setdiff(names(shown), flags)]
  # The sequences (columns a and b) are the caller's own inputs: not shown
  # beside the figures while these are there.
  if (any(!names(shown) %in% c("a", "b"))) shown <- shown[setdiff(names(shown), c("a", "b"))]
  # Long op strings and sequences are cut short.
  for (col in intersect(c("cigar", "a", "b"), names(shown))) {
    if (is.character(shown[[col]])) shown[[col]] <- shorten(shown[[col]], 24L)
  }
  if (nrow(shown)) print(shown, ...)
  if (nrow(x) > n) cat(sprintf("# ... %d more rows\n", nrow(x) - n))
  built <- if (checked) !is.na(x$cigar) & nzchar(x$cigar) else FALSE
  if (checked && nrow(x)) {
    passed <- sum(built & x$rescore_ok & x$wellformed_ok)
    # Rows without an op string have both flags FALSE: counted apart.
    none <- nrow(x) - sum(built)
    cat(sprintf("# self-checks (rescore_ok, wellformed_ok) pass on %d of %d alignment%s%s\n",
                passed, sum(built), if (sum(built) == 1L) "" else "s",
                if (none) sprintf("; %d row%s without an op string, not counted", none,
                                  if (none == 1L) "" else "s") else ""))
  }
  invisible(x)
}

# The console width of a view.
check_width <- function(width) {
  if (!is.numeric(width) || length(width) != 1L || is.na(width) || !is.finite(width) ||
      width < 1) {
    stop("'width' must be a single finite number of at least 1 (console columns)",
         call. = FALSE)
  }
}

# Results of one kind only: the columns of edit and local results differ.
#' @export
rbind.velmora_alignments <- function(..., deparse.level = 1) {
  parts <- list(...)
  kinds <- unique(unlist(lapply(parts, function(p) {
    if (inherits(p, "velmora_alignments")) result_kind(p)
  })))
  if (length(kinds) > 1L) {
    stop("cannot rbind() edit and local alignments: they are different kinds of result, ",
         "with different columns; keep them apart, or take the columns they share first",
         call. = FALSE)
  }
  check_same_columns(parts)
  out <- rbind.data.frame(..., deparse.level = deparse.level)
  # Results of align_reads() hold their references once, in the attribute.
  refs <- bind_references(parts)
  if (!is.null(refs)) attr(out, "velmora")$references <- refs
  out
}

# Results of one kind can still differ in columns (a strand, a reference):
# say which, where rbind.data.frame() would only count them.
check_same_columns <- function(parts) {
  cols <- lapply(Filter(is.data.frame, parts), names)
  if (length(cols) < 2L) return(invisible())
  all_cols <- unique(unlist(cols))
  odd <- all_cols[!vapply(all_cols, function(c) all(vapply(cols, `%in%`, TRUE, x = c)), TRUE)]
  if (length(odd)) {
    stop("cannot rbind() these results: only some have the columns ",
         paste0("'", odd, "'", collapse = ", "),
         " (results of align_local() with strand = \"+\", of other strands and of ",
         "align_reads() differ); take the columns they share first, e.g. x[names(y)]",
         call. = FALSE)
  }
}

# Strings longer than `width` cut to width - 3 and "...": by characters, or
# by bytes for a string that is not valid in its encoding.
shorten <- function(x, width) {
  chars <- nchar(x, type = "chars", allowNA = TRUE)
  long <- !is.na(x) & (is.na(chars) | chars > width)
  x[long] <- vapply(x[long], function(s) {
    cut <- tryCatch(substr(s, 1L, width - 3L), error = function(e) NULL)
    if (is.null(cut) || !validEnc(cut)) {
      cut <- rawToChar(charToRaw(s)[seq_len(width - 3L)])
      Encoding(cut) <- "bytes"
    }
    paste0(cut, "...")
  }, "", USE.NAMES = FALSE)
  x
}

unclass_alignments <- function(x) {
  attr(x, "velmora") <- NULL
  class(x) <- "data.frame"
  x
}
