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
#' @param ops Character vector of op strings (letters `M`, `X`, `I`, `D`).
#' @param eqx `TRUE` to write equal and differing pairs as `=` and `X`;
#'   `FALSE` (default) to write both as `M`.
#' @param cigar Character vector of run-length CIGAR strings with the
#'   operations `M`, `=`, `X`, `I` and `D`.
#' @return A character vector of the same length; `NA` stays `NA` and the
#'   empty string (no alignment) stays empty.
#' @examples
#' cigar_to_sam(c("MMMIMMMM", "MMXMDD", NA))
#' cigar_to_sam("MMXMDD", eqx = TRUE)
#' cigar_from_sam(c("3M1I4M", "2=1X1=2D"))
#' @export
cigar_to_sam <- function(ops, eqx = FALSE) {
  if (!is.character(ops)) stop("'ops' must be a character vector", call. = FALSE)
  check_flag(eqx, "eqx")
  bad <- !is.na(ops) & grepl("[^MXID]", ops)
  if (any(bad)) {
    stop(sprintf("'ops' must hold only the letters M, X, I and D (element %d: \"%s\")",
                 which(bad)[1L], ops[bad][1L]), call. = FALSE)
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
  if (!is.character(cigar)) stop("'cigar' must be a character vector", call. = FALSE)
  bad <- !is.na(cigar) & !grepl("^([0-9]+[MX=ID])*$", cigar)
  if (any(bad)) {
    stop(sprintf(paste("'cigar' must be run lengths of the operations M, =, X, I and D",
                       "(element %d: \"%s\")"), which(bad)[1L], cigar[bad][1L]), call. = FALSE)
  }
  todo <- !is.na(cigar) & nzchar(cigar)
  runs <- regmatches(cigar[todo], gregexpr("[0-9]+[MX=ID]", cigar[todo]))
  cigar[todo] <- vapply(runs, function(r) {
    count <- as.integer(substr(r, 1L, nchar(r) - 1L))
    letter <- chartr("=", "M", substr(r, nchar(r), nchar(r)))
    paste(strrep(letter, count), collapse = "")
  }, "")
  cigar
}
