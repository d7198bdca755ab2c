# Reads to SAM: records (header, FLAG, MAPQ, SEQ and QUAL on the aligned
# strand, AS and NM tags) appended to a file chunk by chunk. (Both strands of
# a read are aligned in reads.R.)

# ---- SAM -------------------------------------------------------------------------

#' Write alignments of reads as SAM records
#'
#' Writes the rows of an [align_reads()] result, or of an [align_local()]
#' result with the reads as `a` and reference sequences as `b`, as SAM
#' records appended to `file`; the header goes first when the file is new or
#' empty. Called on each chunk of a FASTQ
#' file read in pieces (for example with ShortRead's `FastqStreamer()`), it
#' builds one SAM file in bounded memory: see the vignette.
#'
#' @section Records:
#' A row is mapped when its score is at least `min_score`; any other row
#' (score below it, `NA` in the inputs, `too_large`) is written unmapped:
#' FLAG 4, RNAME `*`, POS 0, MAPQ 0, CIGAR `*`, and the read as sequenced,
#' with no tags but one: a read too long for an exact alignment (`too_large`,
#' see "Long sequences" in [align_local()]) carries `YU:Z:too_large`, so that
#' it can be told from a read that aligned nowhere well (`YU` is a tag of
#' this package, among those SAM leaves to users). A mapped row has FLAG 0,
#' or 16 when its `strand` column (from
#' `align_local(strand = "both")` or [align_reads()]) is `"-"`; RNAME is
#' the name of the sequence of `reference` that equals its `b` (for
#' [align_reads()], the row's reference); POS is `b_start`, a position
#' on the forward reference; CIGAR is [sam_cigar()], with the unaligned ends
#' of the read as soft clips. On the minus strand SEQ is the reverse
#' complement of the read and QUAL its qualities reversed, as SAM stores
#' them. The tags are `AS:i` (the score) and `NM:i` (mismatching pairs plus
#' inserted and deleted bytes; bytes compare exactly, so an `N` matches an
#' `N` and case counts unless the reads were aligned with
#' `ignore_case = TRUE`, where `samtools calmd` counts differently). No `MD`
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
#' @section Files and connections:
#' A path is appended to (with `append = TRUE`); a path ending in `.gz` is
#' written compressed with gzip (each call adds a gzip member, which
#' `samtools` and `zcat` read as one stream). Before records are appended to
#' a file that holds something, its header is read: it must be a SAM header
#' that declares the same references with the same lengths, and the file
#' must be compressed if and only if this write is; otherwise the call stops
#' with a message and writes nothing. A connection made with `file()` or
#' `gzfile()` and not opened is treated as its path, and opened once for the
#' call; the connection itself stays closed. An open connection is written
#' to as it is, with the header when `header = TRUE`; other connections must
#' be open.
#'
#' @param x A result of [align_reads()], or of [align_local()] with its
#'   columns `cigar`, `a` and `b`; the column `strand` is optional ("+" for
#'   every row without it).
#' @param file Path of the SAM file, appended to (compressed when it ends in
#'   `.gz`); or a connection (an open one needs `header` `TRUE` or `FALSE`).
#'   See "Files and connections".
#' @param reference The reference sequences the reads were aligned against:
#'   a named character vector, or a Biostrings `DNAStringSet` (or other
#'   `XStringSet`) with names, or a `DNAString` given as a named list of one.
#'   Names and lengths make the `@SQ` lines, in this order. `NULL` (default)
#'   takes those a result of [align_reads()] holds.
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
#' @seealso [align_reads()]; [align_local()] and its argument `strand`;
#'   [sam_cigar()].
#' @examples
#' genome <- c(chr = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGG")
#' reads <- c(r1 = "ACAGATTACACCGG", r2 = "TTAAGGCCTTAACCG", r3 = "TTTTTTTT")
#' x <- align_local(reads, genome, strand = "both")
#' sam <- tempfile(fileext = ".sam")
#' write_sam(x, sam, genome, min_score = 16, qualities = c("IIIIIIIIIIIIII",
#'           "IIIIIIIII####II", "!!!!!!!!"))
#' writeLines(readLines(sam))
#' @export
write_sam <- function(x, file, reference = NULL, reads = NULL, qualities = NULL,
                      min_score = NULL, mapq = 255, header = NA, append = TRUE) {
  check_sam_result(x)
  target <- sam_target(file, header, append)
  n <- nrow(x)
  min_score <- sam_min_score(x, min_score)
  if (!is.numeric(mapq) || !length(mapq) %in% c(1L, n) || anyNA(mapq) ||
      any(mapq != trunc(mapq) | mapq < 0 | mapq > 255)) {
    stop("'mapq' must be whole numbers in [0, 255]: one, or one per row of 'x'", call. = FALSE)
  }
  if (is.null(reference)) reference <- attr(x, "velmora")$references
  if (is.null(reference)) {
    stop("give 'reference': the sequences the reads were aligned against", call. = FALSE)
  }
  ref <- sam_reference(reference)
  records <- sam_records(x, ref, sam_reads(reads, qualities, n), min_score, mapq)
  sam_write(target, ref, attr(x, "velmora"), records)
  invisible(file)
}

# A result that write_sam() can write: local, with its op strings and the
# strings of its pairs (columns a and b, or a and the references).
check_sam_result <- function(x) {
  if (!inherits(x, "velmora_alignments") || !identical(result_kind(x), "local")) {
    stop("'x' must be a result of align_local() or align_reads()", call. = FALSE)
  }
  need <- c("score", "cigar", "a", "a_start", "a_end", "b_start")
  if (!all(need %in% names(x)) || is.null(pair_strings(x, integer())$b)) {
    stop(sprintf("'x' must keep the columns %s and b (or reference, for align_reads())",
                 paste(need, collapse = ", ")), call. = FALSE)
  }
}

# The smallest score written as mapped, one per row.
sam_min_score <- function(x, min_score) {
  if (is.null(min_score)) {
    # Half of what the whole read would score matching throughout.
    match <- attr(x, "velmora")$params$match
    if (!is.numeric(match) || length(match) != 1L) {
      stop("'x' does not say its match score: give 'min_score'", call. = FALSE)
    }
    return(pmax(1, ceiling(match * nchar(x$a, type = "bytes") / 2)))
  }
  if (!is.numeric(min_score) || !length(min_score) %in% c(1L, nrow(x)) || anyNA(min_score) ||
      any(min_score != trunc(min_score) | min_score < 1)) {
    stop("'min_score' must be whole numbers from 1: one, or one per row of 'x'", call. = FALSE)
  }
  min_score
}

# The records of the rows of x, one line each.
sam_records <- function(x, ref, given, min_score, mapq) {
  n <- nrow(x)
  strand <- if ("strand" %in% names(x)) x$strand else rep("+", n)
  mapped <- !is.na(x$score) & !is.na(min_score) & x$score >= min_score
  minus <- mapped & !is.na(strand) & strand == "-"
  if (any(mapped & is.na(x$cigar))) {
    stop("'x' must hold the alignments: align_local() with cigar = TRUE", call. = FALSE)
  }
  rname <- match(pair_strings(x, which(mapped))$b, ref$seq)
  if (anyNA(rname)) {
    stop(sprintf("row %d of 'x' was aligned against a sequence that is not in 'reference'",
                 which(mapped)[is.na(rname)][1L]), call. = FALSE)
  }
  seq <- sam_sequences(x$a, given$seq, strand)
  qual <- check_sam_qualities(given$qual, seq)
  qname <- sam_names(if (!is.null(given$names)) given$names else row.names(x), "read")
  # The fields: the aligned strand for mapped rows, as sequenced otherwise.
  seq[minus] <- reverse_complement(seq[minus])
  if (!is.null(qual)) qual[minus] <- reverse_bytes(qual[minus])
  empty <- is.na(seq) | !nzchar(seq)
  seq[empty] <- "*"
  qual <- if (is.null(qual)) rep("*", n) else replace(qual, empty, "*")
  rn <- rep("*", n)
  rn[mapped] <- ref$name[rname]
  cigar <- rep("*", n)
  if (any(mapped)) cigar[mapped] <- sam_cigar(x[mapped, , drop = FALSE])
  fields <- paste(qname, ifelse(mapped, ifelse(minus, 16L, 0L), 4L), rn,
                  ifelse(mapped, x$b_start, 0L), ifelse(mapped, rep_len(as.integer(mapq), n), 0L),
                  cigar, "*", 0L, 0L, seq, qual, sep = "\t")
  if (n == 0L) return(character())
  paste0(fields, sam_tags(x, mapped))
}

# AS and NM of the mapped rows; the reason a row with a read is unmapped,
# where it is not its score: YU:Z:too_large.
sam_tags <- function(x, mapped) {
  tags <- character(nrow(x))
  if (any(mapped)) {
    counts <- op_counts(x$cigar[mapped], "local")
    nm <- counts$mismatches + counts$a_only + counts$b_only
    tags[mapped] <- sprintf("\tAS:i:%d\tNM:i:%d", x$score[mapped], nm)
  }
  if ("too_large" %in% names(x)) tags[!mapped & x$too_large %in% TRUE] <- "\tYU:Z:too_large"
  tags
}

# The reads as sequenced: `given`, checked against the aligned reads, or
# the aligned ones with minus-strand rows turned back; bytes SAM allows.
sam_sequences <- function(aligned, given, strand) {
  if (is.null(given)) {
    seq <- aligned
    turned <- !is.na(strand) & strand == "-"
    seq[turned] <- reverse_complement(aligned[turned])
  } else {
    seq <- given
    differ <- which(!is.na(seq) & !is.na(aligned) &
                      nchar(seq, type = "bytes") != nchar(aligned, type = "bytes"))
    if (length(differ)) {
      stop(sprintf("read %d of 'reads' is %d bytes long, but row %d of 'x' aligned %d bytes",
                   differ[1L], nchar(seq[differ[1L]], type = "bytes"), differ[1L],
                   nchar(aligned[differ[1L]], type = "bytes")), call. = FALSE)
    }
  }
  bad <- which(!is.na(seq) & grepl("[^A-Za-z=.]", seq, useBytes = TRUE))
  if (length(bad)) {
    stop(sprintf(paste("read %d holds a byte that SAM does not allow in a sequence (letters,",
                       "'=' and '.'): give the reads as sequenced in 'reads'"), bad[1L]),
         call. = FALSE)
  }
  seq
}

# Qualities of one byte per base, Phred+33; NULL stays NULL.
check_sam_qualities <- function(qual, seq) {
  if (is.null(qual)) return(NULL)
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
  qual
}

# ---- where the records go -----------------------------------------------------------

# Where write_sam() writes: list(con, path, compressed, header, append):
# the caller's open connection, or the path of a file (whose existing text
# is checked) and whether it is written compressed: a path ending in .gz, or
# a gzfile() connection. A file() or gzfile() connection that is not open
# stands for its path: the call opens the file once and leaves the caller's
# connection as it was (closed), as R's writers do.
sam_target <- function(file, header, append) {
  if (!is.logical(header) || length(header) != 1L) {
    stop("'header' must be NA, TRUE or FALSE", call. = FALSE)
  }
  check_flag(append, "append")
  if (is.character(file) && length(file) == 1L && !is.na(file) && nzchar(file)) {
    compressed <- grepl("[.]gz$", file, ignore.case = TRUE)
    return(list(con = NULL, path = path.expand(file), compressed = compressed,
                header = header, append = append))
  }
  if (!inherits(file, "connection")) {
    stop("'file' must be a file path or a connection", call. = FALSE)
  }
  kind <- class(file)[1L]
  path <- summary(file)$description
  if (!isOpen(file)) {
    if (!kind %in% c("file", "gzfile") || !nzchar(path)) {
      stop(sprintf(paste("'file' is a %s connection that is not open: open it first",
                         "(open(con, \"w\")), or give a path"), kind), call. = FALSE)
    }
    return(list(con = NULL, path = path.expand(path), compressed = kind == "gzfile",
                header = header, append = append))
  }
  if (is.na(header)) {
    stop("'header' must be TRUE or FALSE when 'file' is an open connection", call. = FALSE)
  }
  list(con = file, path = NULL, compressed = FALSE, header = header, append = append)
}

# The header (when asked or when the file starts) and the records, written
# in one opening of the connection.
sam_write <- function(target, ref, about, records) {
  write_header <- target$header
  if (!is.null(target$path)) write_header <- check_sam_file(target, ref)
  con <- target$con
  if (is.null(con)) {
    con <- if (target$compressed) gzfile(target$path, "ab") else file(target$path, "ab")
    on.exit(close(con))
  }
  if (write_header) writeLines(sam_header(ref, about), con, useBytes = TRUE)
  writeLines(records, con, useBytes = TRUE)
}

# Before appending to a file: the file emptied when not appending; an
# existing file must be SAM with a header that declares these references
# with these lengths, compressed as this write would be. Returns whether
# the header is to be written.
check_sam_file <- function(target, ref) {
  path <- target$path
  if (!target$append) unlink(path)
  fresh <- !file.exists(path) || file.size(path) == 0
  if (isTRUE(target$header) && !fresh) {
    stop(sprintf(paste("'header' = TRUE would write the header after the records of",
                       "'%s': use append = FALSE to start the file anew"), path), call. = FALSE)
  }
  if (!fresh) {
    zipped <- identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))
    if (zipped && !target$compressed) {
      stop(sprintf(paste("'%s' is gzip-compressed: plain text appended after it would make it",
                         "unreadable; write to a path ending in .gz or to gzfile(), or use",
                         "append = FALSE"), path), call. = FALSE)
    }
    if (!zipped && target$compressed) {
      stop(sprintf(paste("'%s' holds plain text: a compressed stream appended after it would",
                         "make it unreadable; write to a path without .gz, or use append = FALSE"),
                   path), call. = FALSE)
    }
    check_sam_header(path, ref)
  }
  if (is.na(target$header)) fresh else target$header
}

# The existing header of `path` declares exactly the references of `ref`,
# with their lengths.
check_sam_header <- function(path, ref) {
  head <- sam_file_header(path)
  if (!length(head)) {
    stop(sprintf(paste("'%s' does not start with a SAM header (lines beginning with '@'):",
                       "records appended to it would not make a SAM file; use another file",
                       "or append = FALSE"), path), call. = FALSE)
  }
  sq <- head[startsWith(head, "@SQ\t")]
  name <- sub("^.*\tSN:([^\t]*).*$", "\\1", sq)
  len <- sub("^.*\tLN:([0-9]+).*$", "\\1", sq)
  mine <- paste(ref$name, ref$length)
  theirs <- paste(name, len)
  if (!setequal(mine, theirs) || anyDuplicated(theirs)) {
    show <- function(v) paste(utils::head(v, 3L), collapse = ", ")
    stop(sprintf(paste("the header of '%s' declares other references than 'reference'",
                       "(%s there; %s here, as name and length): records appended to it",
                       "would name sequences its header does not declare; write to a new file"),
                 path, if (length(theirs)) show(theirs) else "none", show(mine)), call. = FALSE)
  }
}

# The header lines at the start of a SAM file, plain or compressed, read
# until the first record.
sam_file_header <- function(path) {
  con <- gzfile(path, "rb")
  on.exit(close(con))
  head <- character()
  repeat {
    lines <- readLines(con, n = 1000L, warn = FALSE)
    at <- startsWith(lines, "@")
    head <- c(head, lines[cumsum(!at) == 0L])
    if (length(lines) < 1000L || !all(at)) return(head)
  }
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
    sprintf("\tCL:%s(%s)", if (is.null(about$call)) "align_local" else about$call, args)
  } else ""
  c("@HD\tVN:1.6\tSO:unsorted",
    sprintf("@SQ\tSN:%s\tLN:%d", ref$name, ref$length),
    sprintf("@PG\tID:velmora\tPN:velmora\tVN:%s%s",
            getNamespaceVersion("velmora"), call))
}
