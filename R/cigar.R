# Run-length CIGAR strings for SAM users, and back to one letter per column.

#' Run-length CIGAR strings
#'
#' `cigar_to_sam()` writes the op strings of [align_edit()] and
#' [align_local()] (one letter per alignment column) as run lengths, the
#' way SAM files hold them: `MMMIMMMM` becomes `3M1I4M`. By default an equal
#' pair and a differing pair are both SAM's `M` (an aligned pair), so
#' `MMXM` becomes `4M`; with `eqx = TRUE` they become SAM's `=` and `X`
#' (`2=1X1=`). `cigar_from_sam()` expands run lengths again, writing `=`
#' and `M` as `M`.
#'
#' The letters `I` and `D` are kept as they are, and the two aligners orient
#' them oppositely. In [align_local()] `I` consumes a byte of `a` and `D` a
#' byte of `b`: SAM's orientation when `a` is the read (query) and `b` the
#' reference. In [align_edit()] `I` consumes a byte of `b` and `D` a byte of
#' `a`: SAM's orientation when `b` is the read; with `a` as the read, swap
#' them with `chartr("ID", "DI", ops)` first.
#'
#' A SAM record's CIGAR must account for the whole read; for a local
#' alignment, whose stretch of the read need not be all of it, use
#' [sam_cigar()], which adds soft clips.
#'
#' @param ops Character vector of op strings (letters `M`, `X`, `I`, `D`).
#' @param eqx `TRUE` to write equal and differing pairs as `=` and `X`;
#'   `FALSE` (default) to write both as `M`.
#' @param cigar Character vector of run-length CIGAR strings with the
#'   operations `M`, `=`, `X`, `I` and `D`.
#' @return A character vector of the same length; `NA` stays `NA` and the
#'   empty string (no alignment) stays empty. `cigar_from_sam()` refuses a
#'   CIGAR that expands to more letters than an R string holds.
#' @seealso [sam_cigar()] for whole SAM CIGARs of local alignments, with the
#'   unaligned ends of the read as soft clips.
#' @examples
#' cigar_to_sam(c("MMMIMMMM", "MMXMDD", NA))
#' cigar_to_sam("MMXMDD", eqx = TRUE)
#' cigar_from_sam(c("3M1I4M", "2=1X1=2D"))
#' @export
cigar_to_sam <- function(ops, eqx = FALSE) {
  if (!is.character(ops)) stop("'ops' must be a character vector", call. = FALSE)
  check_flag(eqx, "eqx")
  bad <- !is.na(ops) & grepl("[^MXID]", ops, useBytes = TRUE)
  if (any(bad)) {
    stop(sprintf("'ops' must hold only the letters M, X, I and D (element %d: %s)",
                 which(bad)[1L], quote_string(ops[bad][1L])), call. = FALSE)
  }
  todo <- !is.na(ops) & nzchar(ops)
  x <- ops[todo]
  if (!eqx) x <- chartr("X", "M", x)
  runs <- regmatches(x, gregexpr("M+|X+|I+|D+", x))
  ops[todo] <- vapply(runs, function(r) {
    letter <- substr(r, 1L, 1L)
    if (eqx) letter[letter == "M"] <- "="
    paste0(nchar(r), letter, collapse = "")
  }, "")
  ops
}

#' @rdname cigar_to_sam
#' @export
cigar_from_sam <- function(cigar) {
  if (!is.character(cigar)) {
    stop(sprintf("'cigar' must be a character vector, not %s", describe_type(cigar)),
         call. = FALSE)
  }
  bad <- !is.na(cigar) & !is_run_lengths(cigar)
  if (any(bad)) {
    stop(sprintf(paste("'cigar' must be run lengths of the operations M, =, X, I and D",
                       "(element %d: %s)"), which(bad)[1L], quote_string(cigar[bad][1L])),
         call. = FALSE)
  }
  todo <- !is.na(cigar) & nzchar(cigar)
  runs <- regmatches(cigar[todo], gregexpr("[0-9]+[MX=ID]", cigar[todo]))
  counts <- lapply(runs, function(r) as.numeric(substr(r, 1L, nchar(r) - 1L)))
  # An op string is one R string: at most 2^31 - 1 letters.
  long <- vapply(counts, sum, 0) > .Machine$integer.max
  if (any(long)) {
    stop(sprintf(paste("'cigar' element %d expands to more than 2^31 - 1 letters,",
                       "the longest string R holds"), which(todo)[long][1L]), call. = FALSE)
  }
  cigar[todo] <- vapply(seq_along(runs), function(k) {
    r <- runs[[k]]
    letter <- chartr("=", "M", substr(r, nchar(r), nchar(r)))
    paste(strrep(letter, counts[[k]]), collapse = "")
  }, "")
  cigar
}

# Whether each string is runs of digits, each followed by one of M, =, X, I
# and D (the empty string too). Tested with patterns that match a character
# or two, never a repeated group over the whole string, whose backtracking
# would run out of stack on long strings.
is_run_lengths <- function(x) {
  !grepl("[^0-9MX=ID]", x, useBytes = TRUE) & !grepl("[MX=ID][MX=ID]", x, useBytes = TRUE) &
    !grepl("^[MX=ID]", x, useBytes = TRUE) & !grepl("[0-9]$", x, useBytes = TRUE)
}

#' SAM CIGAR of each alignment
#'
#' Writes the alignments of a result as the CIGAR field of SAM records, with
#' `a` as the read (query) and `b` as the reference. For [align_local()] the
#' bytes of the read before `a_start` and after `a_end` are soft clips (`S`),
#' so that the CIGAR accounts for the whole read as SAM requires, and the
#' record's 1-based position (`POS`) is `b_start`. For [align_edit()], which
#' aligns the whole strings, there are no clips and the position is 1; `I`
#' and `D` are swapped from the op string so that, as in SAM, `I` is a byte of
#' the read and `D` a byte of the reference. Lengths count bytes of the
#' strings as they were aligned (see [velmora-encoding]).
#'
#' @param x A result of [align_edit()] or [align_local()] that still has its
#'   columns `cigar` and `a` (and, for local results, `a_start` and `a_end`).
#' @param eqx As in [cigar_to_sam()]: `TRUE` writes pairs as `=` and `X`.
#' @return A character vector, one CIGAR per row; `NA` for a row without an
#'   alignment (SAM writes `*` there and marks the read unmapped).
#' @seealso [cigar_to_sam()] for op strings alone.
#' @examples
#' reads <- c(r1 = "TTACGTACGA", r2 = "GGGG")
#' x <- align_local(reads, "CCCACGTACGCCC")
#' data.frame(QNAME = row.names(x), POS = x$b_start, CIGAR = sam_cigar(x))
#' @export
sam_cigar <- function(x, eqx = FALSE) {
  if (!inherits(x, "velmora_alignments")) {
    stop("'x' must be a result of align_edit() or align_local()", call. = FALSE)
  }
  check_flag(eqx, "eqx")
  kind <- result_kind(x)
  need <- c("cigar", "a", if (identical(kind, "local")) c("a_start", "a_end"))
  if (is.null(kind) || !all(need %in% names(x))) {
    stop(sprintf("'x' must keep the columns %s", paste(need, collapse = ", ")), call. = FALSE)
  }
  ops <- x$cigar
  ops[!is.na(ops) & !nzchar(ops)] <- NA_character_
  core <- cigar_to_sam(ops_from_a(ops, kind), eqx = eqx)
  if (kind == "edit") return(core)
  clip <- function(k) ifelse(k > 0L, paste0(k, "S"), "")
  out <- paste0(clip(x$a_start - 1L), core, clip(nchar(x$a, type = "bytes") - x$a_end))
  out[is.na(core)] <- NA_character_
  out
}
