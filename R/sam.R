# Reads to SAM: both strands of a read in one align_local() call, and SAM
# records (header, FLAG, MAPQ, SEQ and QUAL on the aligned strand, AS and NM
# tags) appended to a file chunk by chunk.

# ---- strands -------------------------------------------------------------------

# IUPAC nucleotide codes and their complements, both cases; U pairs with A.
complement_from <- "ACGTUMKRYWSVBHDNacgtumkrywsvbhdn"
complement_to <- "TGCAAKMYRWSBVDHNtgcaakmyrwsbvdhn"

# The reverse complement of each string: IUPAC codes complemented with their
# case kept, every other byte kept as it is, then the bytes reversed.
reverse_complement <- function(x) {
  reverse_bytes(chartr(complement_from, complement_to, x))
}

reverse_bytes <- function(x) {
  todo <- !is.na(x) & nchar(x, type = "bytes") > 1L
  x[todo] <- vapply(x[todo], function(s) rawToChar(rev(charToRaw(s))), "",
                    USE.NAMES = FALSE)
  x
}

# align_local(strand = "-" or "both"): each read aligned as its reverse
# complement too, in one batch with the forward reads, and the better strand
# kept; a tie goes to "+". `align` is align_local() itself, called with the
# arguments given and strand "+".
align_strands <- function(strand, a, b, align, ...) {
  if (!is.character(strand) || length(strand) != 1L || is.na(strand) ||
      !strand %in% c("+", "-", "both")) {
    stop("'strand' must be \"+\", \"-\" or \"both\"", call. = FALSE)
  }
  pairs <- check_pairs(a, b, list(...)$use_bytes)
  n <- pairs$n
  reads <- rep_len(unname(pairs$a), n)
  ref <- unname(pairs$b)
  if (length(ref) != 1L) ref <- rep_len(ref, n)
  minus <- reverse_complement(reads)
  if (strand == "-") {
    x <- align(minus, ref, ...)
    x$strand <- ifelse(is.na(x$score), NA_character_, "-")
  } else {
    both <- align(c(reads, minus), if (length(ref) == 1L) ref else c(ref, ref), ...)
    first <- seq_len(n)
    s1 <- both$score[first]
    s2 <- both$score[n + first]
    take <- !is.na(s2) & (is.na(s1) | s2 > s1)
    x <- both[ifelse(take, n + first, first), , drop = FALSE]
    x$strand <- ifelse(take, "-", ifelse(is.na(s1), NA_character_, "+"))
  }
  cols <- names(x)
  at <- match("a_start", cols) - 1L
  x <- x[c(cols[seq_len(at)], "strand", setdiff(cols[-seq_len(at)], "strand"))]
  attr(x, "row.names") <- pair_names(pairs$a, pairs$b, n)
  attr(x, "velmora")$strand <- strand
  x
}

# ---- SAM -------------------------------------------------------------------------

#' Write alignments of reads as SAM records
#'
#' Writes the rows of an [align_local()] result, with the reads as `a` and
#' reference sequences as `b`, as SAM records appended to `file`; the header
#' goes first when the file is new or empty. Called on each chunk of a FASTQ
#' file read in pieces (for example with ShortRead's `FastqStreamer()`), it
#' builds one SAM file in bounded memory: see the vignette.
#'
#' @section Records:
#' A row is mapped when its score is at least `min_score`; any other row
#' (score below it, `NA` in the inputs, `too_large`) is written unmapped:
#' FLAG 4, RNAME `*`, POS 0, MAPQ 0, CIGAR `*`, no tags, and the read as
#' sequenced. A mapped row has FLAG 0, or 16 when its `strand` column (from
#' `align_local(strand = "both")`) is `"-"`; RNAME is the name of the
#' sequence of `reference` that equals its `b`; POS is `b_start`, a position
#' on the forward reference; CIGAR is [sam_cigar()], with the unaligned ends
#' of the read as soft clips. On the minus strand SEQ is the reverse
#' complement of the read and QUAL its qualities reversed, as SAM stores
#' them. The tags are `AS:i` (the score) and `NM:i` (mismatching pairs plus
#' inserted and deleted bytes; bytes compare exactly, so an `N` matches an
#' `N` and case counts, where `samtools calmd` counts differently). No `MD`
#' tag: `samtools calmd` adds it from the reference.
#'
#' QNAME is the name of the read up to its first space or tab, as FASTQ
#' names carry comments after it; the same holds for the reference names of
#' `@SQ`. Unnamed reads are numbered from 1 in each call: name them (as
#' FASTQ reads are) when a file is written in several calls.
#'
#' @section Chance hits:
#' Every read has a best local alignment somewhere, and with mild penalties
#' a random one scores high: with the default scores of [align_local()]
#' (match 2, mismatch -1), random 60-base reads against 3,000 random bases
#' (both strands) scored 38 to 53 of a possible 120, and random 150-base
#' reads against 10^6 bases 95 to 115 of 300, growing slowly with the
#' reference. The default `min_score`, half of the possible score, leaves
#' such hits unmapped while reads with a few percent of errors pass. Against
#' large genomes use a stiffer mismatch penalty, which lowers chance scores
#' far more than true ones (with `mismatch = -4`, random 150-base reads
#' against 10^6 bases scored 44 to 56, and reads of the reference with 4%
#' substitutions 264 to 268), or a higher `min_score`.
#'
#' @section Mapping quality:
#' MAPQ is `mapq` for every mapped read, 255 by default: SAM's value for
#' "not available". [align_local()] finds the best alignment of a read on
#' each strand, not the next-best place in the reference, so it cannot
#' estimate how likely the place is to be wrong; a caller who knows better
#' (say, from a second search) passes its own values. Unmapped reads have
#' MAPQ 0. Note that `samtools view -q` keeps reads with MAPQ 255, while some
#' tools drop them as unavailable (GATK's `MappingQualityAvailableReadFilter`).
#'
#' @param x A result of [align_local()] with its columns `cigar`, `a` and
#'   `b`; the column `strand` is optional ("+" for every row without it).
#' @param file Path of the SAM file, appended to; or an open connection,
#'   written to (then `header` must be `TRUE` or `FALSE`).
#' @param reference The reference sequences the reads were aligned against:
#'   a named character vector, or a Biostrings `DNAStringSet` (or other
#'   `XStringSet`) with names, or a `DNAString` given as a named list of one.
#'   Names and lengths make the `@SQ` lines, in this order.
#' @param reads `NULL` (default) to write the reads as `x` holds them (column
#'   `a`); or the reads as sequenced, one per row of `x` with the same
#'   lengths, when `a` was changed before aligning (case folded, `N`
#'   replaced). A character vector, a Biostrings `XStringSet` (its
#'   qualities are used too when it is a `QualityScaledDNAStringSet` or was
#'   read with `readDNAStringSet(with.qualities = TRUE)`), or a ShortRead
#'   `ShortReadQ` (its ids, reads and qualities). Named reads give the QNAMEs;
#'   otherwise they are the row names of `x`.
#' @param qualities `NULL` (default: the qualities of `reads`, if any, else
#'   QUAL `*`), or the Phred+33 quality string of each read as sequenced: a
#'   character vector, a Biostrings `PhredQuality` or `BStringSet`, or
#'   another quality class that converts to `PhredQuality` (Solexa and
#'   Illumina scales, ShortRead's `FastqQuality`).
#' @param min_score Smallest score written as mapped: one whole number from
#'   1, or one per row. The default, `NULL`, takes half the score of the
#'   whole read matching throughout, `ceiling(match * nchar(read) / 2)`; see
#'   "Chance hits".
#' @param mapq MAPQ of the mapped reads: one whole number in 0..255 for all,
#'   or one per row (default 255, "not available"; see "Mapping quality").
#' @param header `NA` (default) writes the header when the file is new or
#'   empty; `TRUE` always writes it (refused after records, where it would
#'   make the file invalid); `FALSE` never.
#' @param append `TRUE` (default) adds to the file; `FALSE` empties it first.
#' @return `file`, invisibly.
#' @seealso [align_local()] and its argument `strand`; [sam_cigar()].
#' @examples
#' genome <- c(chr = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGG")
#' reads <- c(r1 = "ACAGATTACACCGG", r2 = "TTAAGGCCTTAACCG", r3 = "TTTTTTTT")
#' x <- align_local(reads, genome, strand = "both")
#' sam <- tempfile(fileext = ".sam")
#' write_sam(x, sam, genome, min_score = 16, qualities = c("IIIIIIIIIIIIII",
#'           "IIIIIIIII####II", "!!!!!!!!"))
#' writeLines(readLines(sam))
#' @export
write_sam <- function(x, file, reference, reads = NULL, qualities = NULL, min_score = NULL,
                      mapq = 255, header = NA, append = TRUE) {
  if (!inherits(x, "velmora_alignments") || !identical(result_kind(x), "local")) {
    stop("'x' must be a result of align_local()", call. = FALSE)
  }
  need <- c("score", "cigar", "a", "b", "a_start", "a_end", "b_start")
  if (!all(need %in% names(x))) {
    stop(sprintf("'x' must keep the columns %s", paste(need, collapse = ", ")), call. = FALSE)
  }
  is_path <- is.character(file) && length(file) == 1L && !is.na(file) && nzchar(file)
  if (!is_path && !inherits(file, "connection")) {
    stop("'file' must be a file path or a connection", call. = FALSE)
  }
  if (!is.logical(header) || length(header) != 1L) {
    stop("'header' must be NA, TRUE or FALSE", call. = FALSE)
  }
  if (!is_path && is.na(header)) {
    stop("'header' must be TRUE or FALSE when 'file' is a connection", call. = FALSE)
  }
  check_flag(append, "append")
  n <- nrow(x)
  if (is.null(min_score)) {
    # Half of what the whole read would score matching throughout.
    match <- attr(x, "velmora")$params$match
    if (!is.numeric(match) || length(match) != 1L) {
      stop("'x' does not say its match score: give 'min_score'", call. = FALSE)
    }
    min_score <- pmax(1, ceiling(match * nchar(x$a, type = "bytes") / 2))
  } else if (!is.numeric(min_score) || !length(min_score) %in% c(1L, n) || anyNA(min_score) ||
             any(min_score != trunc(min_score) | min_score < 1)) {
    stop("'min_score' must be whole numbers from 1: one, or one per row of 'x'", call. = FALSE)
  }
  if (!is.numeric(mapq) || !length(mapq) %in% c(1L, n) || anyNA(mapq) ||
      any(mapq != trunc(mapq) | mapq < 0 | mapq > 255)) {
    stop("'mapq' must be whole numbers in [0, 255]: one, or one per row of 'x'", call. = FALSE)
  }
  ref <- sam_reference(reference)
  strand <- if ("strand" %in% names(x)) x$strand else rep("+", n)
  mapped <- !is.na(x$score) & !is.na(min_score) & x$score >= min_score
  minus <- mapped & !is.na(strand) & strand == "-"
  if (any(mapped & is.na(x$cigar))) {
    stop("'x' must hold the alignments: align_local() with cigar = TRUE", call. = FALSE)
  }
  rname <- match(x$b[mapped], ref$seq)
  if (anyNA(rname)) {
    stop(sprintf("row %d of 'x' was aligned against a sequence that is not in 'reference'",
                 which(mapped)[is.na(rname)][1L]), call. = FALSE)
  }

  given <- sam_reads(reads, qualities, n)
  aligned <- x$a
  if (is.null(given$seq)) {
    # As sequenced: a minus-strand row holds the reverse complement.
    seq <- aligned
    turned <- !is.na(strand) & strand == "-"
    seq[turned] <- reverse_complement(aligned[turned])
  } else {
    seq <- given$seq
    differ <- which(!is.na(seq) & !is.na(aligned) &
                      nchar(seq, type = "bytes") != nchar(aligned, type = "bytes"))
    if (length(differ)) {
      stop(sprintf("read %d of 'reads' is %d bytes long, but row %d of 'x' aligned %d bytes",
                   differ[1L], nchar(seq[differ[1L]], type = "bytes"), differ[1L],
                   nchar(aligned[differ[1L]], type = "bytes")), call. = FALSE)
    }
  }
  qual <- given$qual
  if (!is.null(qual)) {
    short <- which(!is.na(seq) & nzchar(seq) &
                     (is.na(qual) | nchar(qual, type = "bytes") != nchar(seq, type = "bytes")))
    if (length(short)) {
      stop(sprintf("the qualities of read %d must be one byte per base (%d), not %s",
                   short[1L], nchar(seq[short[1L]], type = "bytes"),
                   if (is.na(qual[short[1L]])) "NA" else nchar(qual[short[1L]], type = "bytes")),
           call. = FALSE)
    }
    bad <- which(grepl("[^!-~]", qual, useBytes = TRUE))
    if (length(bad)) {
      stop(sprintf("the qualities of read %d hold a byte outside '!'..'~' (Phred+33)",
                   bad[1L]), call. = FALSE)
    }
  }
  bad <- which(!is.na(seq) & grepl("[^A-Za-z=.]", seq, useBytes = TRUE))
  if (length(bad)) {
    stop(sprintf(paste("read %d holds a byte that SAM does not allow in a sequence (letters,",
                       "'=' and '.'): give the reads as sequenced in 'reads'"), bad[1L]),
         call. = FALSE)
  }
  qname <- sam_names(if (!is.null(given$names)) given$names else row.names(x), "read")

  # The fields: the aligned strand for mapped rows, as sequenced otherwise.
  seq[minus] <- reverse_complement(seq[minus])
  if (!is.null(qual)) qual[minus] <- reverse_bytes(qual[minus])
  empty <- is.na(seq) | !nzchar(seq)
  seq[empty] <- "*"
  qual <- if (is.null(qual)) rep("*", n) else replace(qual, empty, "*")
  flag <- ifelse(mapped, ifelse(minus, 16L, 0L), 4L)
  rn <- rep("*", n)
  rn[mapped] <- ref$name[rname]
  pos <- ifelse(mapped, x$b_start, 0L)
  quality <- ifelse(mapped, rep_len(as.integer(mapq), n), 0L)
  cigar <- rep("*", n)
  tags <- character(n)
  if (any(mapped)) {
    cigar[mapped] <- sam_cigar(x[mapped, , drop = FALSE])
    counts <- op_counts(x$cigar[mapped], "local")
    nm <- counts$mismatches + counts$a_only + counts$b_only
    tags[mapped] <- sprintf("\tAS:i:%d\tNM:i:%d", x$score[mapped], nm)
  }
  records <- paste0(qname, "\t", flag, "\t", rn, "\t", pos, "\t", quality, "\t", cigar,
                    "\t*\t0\t0\t", seq, "\t", qual, tags)
  if (n == 0L) records <- character()

  if (is_path) {
    if (!append) unlink(file)
    fresh <- !file.exists(file) || file.size(file) == 0
    if (isTRUE(header) && !fresh) {
      stop(sprintf(paste("'header' = TRUE would write the header after the records of",
                         "'%s': use append = FALSE to start the file anew"), file), call. = FALSE)
    }
    write_header <- if (is.na(header)) fresh else header
    con <- file(file, open = "ab")
    on.exit(close(con))
  } else {
    write_header <- header
    con <- file
  }
  if (write_header) writeLines(sam_header(ref, attr(x, "velmora")), con, useBytes = TRUE)
  writeLines(records, con, useBytes = TRUE)
  invisible(file)
}

# Names and sequences of the reference, checked.
sam_reference <- function(reference) {
  if (is.list(reference) && !is.object(reference)) {
    seqs <- vapply(reference, function(s) {
      s <- check_strings(s, "reference")
      if (length(s) != 1L) stop("each element of a 'reference' list must be one sequence",
                                call. = FALSE)
      unname(s)
    }, "")
  } else {
    seqs <- check_strings(reference, "reference")
  }
  if (!length(seqs) || is.null(names(seqs)) || anyNA(seqs)) {
    stop("'reference' must hold one or more named sequences (the names of @SQ)", call. = FALSE)
  }
  name <- sam_names(names(seqs), "reference")
  if (anyDuplicated(name)) {
    stop(sprintf("'reference' names the sequence '%s' twice", name[anyDuplicated(name)]),
         call. = FALSE)
  }
  list(name = name, seq = unname(seqs), length = nchar(seqs, type = "bytes"))
}

# Read or reference names cut at the first space or tab, checked against
# what SAM allows in QNAME (printable, no '@' or space, at most 254 bytes).
sam_names <- function(x, what) {
  x <- sub("[ \t].*", "", as.character(x))
  allowed <- if (what == "read") "^[!-?A-~]{1,254}$" else "^[0-9A-Za-z!#$%&+./:;?@^_|~-][0-9A-Za-z!#$%&*+./:;=?@^_|~-]*$"
  bad <- which(is.na(x) | !grepl(allowed, x, useBytes = TRUE))
  if (length(bad)) {
    stop(sprintf("%s name %d (\"%s\") is not a valid SAM name", what, bad[1L],
                 substr(x[bad[1L]], 1L, 60L)), call. = FALSE)
  }
  x
}

# The reads as sequenced, their qualities and names, from what the caller gave.
sam_reads <- function(reads, qualities, n) {
  out <- list(seq = NULL, qual = NULL, names = NULL)
  if (!is.null(reads)) {
    if (isS4(reads) && methods::is(reads, "ShortReadQ")) {
      out$names <- as.character(ShortRead::id(reads))
      if (is.null(qualities)) qualities <- Biostrings::quality(reads)
      reads <- ShortRead::sread(reads)
    } else if (isS4(reads) && is_biostrings(reads)) {
      if (is.null(qualities)) {
        if (methods::is(reads, "QualityScaledXStringSet")) {
          qualities <- Biostrings::quality(reads)
        } else if (methods::is(reads, "XStringSet")) {
          qualities <- S4Vectors::mcols(reads)$qualities
        }
      }
    }
    seq <- check_strings(reads, "reads")
    if (length(seq) != n) {
      stop(sprintf("'reads' must hold one read per row of 'x' (%d), not %d", n, length(seq)),
           call. = FALSE)
    }
    if (is.null(out$names)) out$names <- names(seq)
    out$seq <- unname(seq)
  }
  if (!is.null(qualities)) {
    if (isS4(qualities)) {
      qualities <- as.character(methods::as(qualities, "PhredQuality"))
    }
    if (!is.character(qualities)) {
      stop(sprintf("'qualities' must be a character vector or a Biostrings quality set, not %s",
                   describe_type(qualities)), call. = FALSE)
    }
    if (length(qualities) != n) {
      stop(sprintf("'qualities' must hold one string per row of 'x' (%d), not %d",
                   n, length(qualities)), call. = FALSE)
    }
    out$qual <- unname(qualities)
  }
  out
}

# @HD, @SQ and @PG, whose command line gives the scores of the call.
sam_header <- function(ref, about) {
  params <- about$params
  call <- if (length(params)) {
    args <- paste(names(params), "=", unlist(params), collapse = ", ")
    if (!is.null(about$strand)) args <- sprintf("%s, strand = \"%s\"", args, about$strand)
    sprintf("\tCL:align_local(%s)", args)
  } else ""
  c("@HD\tVN:1.6\tSO:unsorted",
    sprintf("@SQ\tSN:%s\tLN:%d", ref$name, ref$length),
    sprintf("@PG\tID:velmora\tPN:velmora\tVN:%s%s",
            getNamespaceVersion("velmora"), call))
}
