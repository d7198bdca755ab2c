# Reads against references: both strands of a read (align_local(strand =)),
# every read against every sequence of a set with the best hit kept
# (align_reads()), the references held once by the result, and case folding
# for soft-masked sequences.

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

check_strand <- function(strand) {
  if (!is.character(strand) || length(strand) != 1L || is.na(strand) ||
      !strand %in% c("+", "-", "both")) {
    stop("'strand' must be \"+\", \"-\" or \"both\"", call. = FALSE)
  }
  strand
}

# align_local(strand = "-" or "both"): each read aligned as its reverse
# complement too, in one batch with the forward reads, and the better strand
# kept; a tie goes to "+". `align` is align_local() itself, called with the
# arguments given and strand "+".
align_strands <- function(strand, a, b, align, ...) {
  check_strand(strand)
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
  x <- strand_after_too_large(x)
  attr(x, "row.names") <- pair_names(pairs$a, pairs$b, n)
  attr(x, "velmora")$strand <- strand
  x
}

# The column strand moved before a_start, where the result's layout has it.
strand_after_too_large <- function(x) {
  cols <- names(x)
  at <- match("a_start", cols) - 1L
  x[c(cols[seq_len(at)], "strand", setdiff(cols[-seq_len(at)], "strand"))]
}

# ---- case ----------------------------------------------------------------------

# The pairs' strings with ASCII letters folded to upper case, names kept,
# when `ignore_case` is TRUE: what the routines compare.
fold_pairs <- function(pairs, ignore_case) {
  if (!ignore_case) return(pairs)
  pairs$a <- fold_case(pairs$a)
  pairs$b <- fold_case(pairs$b)
  pairs
}

# A result computed on folded strings given back the input's strings (in
# columns a and b), and marked so that views compare bytes folded.
unfold_result <- function(x, pairs, ignore_case) {
  if (!ignore_case) return(x)
  n <- nrow(x)
  x$a <- rep_len(unname(pairs$a), n)
  x$b <- rep_len(unname(pairs$b), n)
  attr(x, "velmora")$ignore_case <- TRUE
  x
}

# Raw bytes with ASCII a-z as A-Z.
fold_raw <- function(r) {
  lower <- r >= as.raw(0x61) & r <= as.raw(0x7a)
  r[lower] <- as.raw(as.integer(r[lower]) - 32L)
  r
}

# ---- reads against references ------------------------------------------------------

#' Align reads against a set of references
#'
#' Aligns every read against every sequence of `references` (a genome with
#' plasmids, the segments of a virus, a panel of amplicons), on the strands
#' `strand` asks for, and keeps each read's best local alignment: one row a
#' read. The scores are those of [align_local()]: a read's score is the best
#' of `align_local(read, references[[k]], strand = "+")` and of its reverse
#' complement over every reference `k`. (`align_local(reads, references)`
#' pairs read `i` with reference `i` only.)
#'
#' @section Ties:
#' Among hits of equal score the first reference wins, then the read as
#' given (`"+"`) over its reverse complement, then the alignment
#' [align_local()] would report (see its "Tie order"). A read with no byte
#' in common with any reference scores 0 and is given the first reference,
#' with no alignment.
#'
#' @section The references, held once:
#' The result holds the references once, in its attribute, and names the
#' one of each row in the column `reference`: its size grows with the reads,
#' not with the references times the reads (10,000 reads of 150 bases
#' against 2 Mb take 6 MB in memory and 1.2 MB saved with [saveRDS()],
#' where a copy of the reference in each row would add 2 MB a row). [print()],
#' [alignment()], [plot()][plot.velmora_alignment], [alignment_stats()],
#' [sam_cigar()], `[`, `rbind()` and [write_sam()] take the result as they
#' take one of [align_local()]; `write_sam(x, file, reads = reads)` writes
#' one `@SQ` line per reference.
#'
#' @section Reads too long for an exact alignment:
#' A reference of any length is aligned against a read in windows (see
#' "Long sequences" in [align_local()]), which give the exact result for
#' every read up to a length set by the scores: 4,728 bytes with the default
#' scores, more for reads that match well (7,661 bytes for an exact copy).
#' A longer read against a reference past the cell limit (more than about
#' 67,108,864 / (read length + 1) bytes) cannot be aligned exactly: its row
#' has `too_large` `TRUE` and `score` `NA`, the call warns once with their
#' number and the bound for the scores given, and [write_sam()] writes it
#' unmapped with the tag `YU:Z:too_large`. Shorter references, whose grid
#' with the read fits the limit, are aligned whole; a read that is too
#' large against one reference is reported `too_large`, since its best hit
#' over all of them is not known.
#'
#' @inheritSection align_edit Work over several processes
#' @inheritParams align_local
#' @param reads The reads: a character vector, or what [align_local()]
#'   takes as `a` (factors, Biostrings sequences such as a `DNAStringSet`).
#'   Their names become the row names. `NA` gives a row of `NA`.
#' @param references The references: a named character vector or a
#'   Biostrings `XStringSet` with names (such as a `DNAStringSet` read with
#'   `readDNAStringSet()`), no `NA`. The names, which must be distinct, name
#'   the hits (column `reference`) and the `@SQ` lines of [write_sam()];
#'   unnamed references are numbered.
#' @param strand `"both"` (default) aligns each read as given and as its
#'   reverse complement; `"+"` as given only; `"-"` as its reverse complement
#'   only.
#' @return A data frame of class `velmora_alignments` (a local result), one
#'   row per read in input order, named by the reads, with the columns of
#'   [align_local()] (`score`, `resolved`, `too_large`, `a_start`, `b_start`,
#'   `a_end`, `b_end`, `cigar`, `rescore_ok`, `wellformed_ok`), `reference`
#'   (the name of the best hit's reference) and `strand` (`"+"` or `"-"`)
#'   after `too_large`, and `a`: the read as aligned (its reverse complement
#'   in a `"-"` row), in the case it was given. `b_start` and `b_end` are
#'   positions on the forward reference. There is no column `b`: the
#'   references are the attribute `references` of `attr(x, "velmora")`.
#' @seealso [align_local()] for pairs, [write_sam()] for SAM files.
#' @examples
#' genome <- c(chr = "GATTACAGATTACACCGGTTAACCGGTTAAGGCCTTAAGGCATGCATGCA",
#'             plasmid = "TTTTGGGGCCCCAAAATTTTGCGCGCGCATATATAGCGC")
#' reads <- c(r1 = "ACAGATTACACCGG", r2 = "GCGCGCGCAAAATTTT", r3 = "CCCCCCCC")
#' x <- align_reads(reads, genome)
#' x
#' alignment(x, "r2")
#' @export
align_reads <- function(reads, references, strand = "both", match = 2, mismatch = -1,
                        gap_open = 3, gap_extend = 1, cigar = TRUE, ..., ignore_case = FALSE,
                        use_bytes = FALSE, cores = getOption("velmora.cores", 1L), cl = NULL,
                        future = getOption("velmora.future", FALSE),
                        progress = getOption("velmora.progress", interactive())) {
  check_dots(...)
  check_flag(use_bytes, "use_bytes")
  reads <- check_strings(reads, "reads", use_bytes)
  references <- check_references(references, use_bytes)
  note_rna_against_dna(reads, references)
  check_strand(strand)
  params <- check_local_params(match, mismatch, gap_open, gap_extend)
  cigar <- check_flag(cigar, "cigar")
  ignore_case <- check_flag(ignore_case, "ignore_case")
  workers <- check_workers(cores, cl, future)
  progress <- check_flag(progress, "progress")
  todo <- which(!is.na(reads))
  hits <- best_hits(unname(reads[todo]), references, strand, params, cigar, ignore_case,
                    workers, progress)
  x <- read_alignments(hits, reads, todo, references, strand, params, ignore_case)
  warn_too_large(x, params)
  x
}

# The references as a named character vector: names distinct and usable,
# unnamed ones numbered.
check_references <- function(references, use_bytes) {
  refs <- check_strings(references, "references", use_bytes)
  if (!length(refs) || anyNA(refs)) {
    stop("'references' must hold one or more sequences, none NA", call. = FALSE)
  }
  nm <- names(refs)
  if (is.null(nm)) nm <- character(length(refs))
  blank <- is.na(nm) | !nzchar(nm)
  nm[blank] <- as.character(which(blank))
  if (anyDuplicated(nm)) {
    stop(sprintf(paste("'references' names the sequence '%s' twice: names must be distinct,",
                       "as they name the hits"), nm[anyDuplicated(nm)]), call. = FALSE)
  }
  stats::setNames(unname(refs), nm)
}

# Pairs aligned in one pass at most: bounds the memory of the pairs'
# columns (reads x strands x references can be large for many references).
# The option exists so that tests can force small passes.
reads_pairs_per_pass <- function() getOption("velmora.reads_pairs_per_pass", 250000)

# Each read's best hit over every reference and strand: a list of columns
# (those of local_table(), plus `ref` and `minus`, the reference's index and
# whether the reverse complement won), one element per read; `too_large`
# is TRUE where any pair was.
best_hits <- function(reads, references, strand, params, cigar, ignore_case, workers,
                      progress) {
  k <- length(reads)
  strands <- switch(strand, "+" = FALSE, "-" = TRUE, both = c(FALSE, TRUE))
  table <- c(if (!strands[1L]) reads, if (any(strands)) reverse_complement(reads))
  compared <- if (ignore_case) fold_case(table) else table
  refs <- if (ignore_case) fold_case(unname(references)) else unname(references)
  per_ref <- k * length(strands)
  total <- per_ref * length(refs)
  # Pairs in the order of the ties: reference, then strand, then read.
  block <- max(per_ref, floor(reads_pairs_per_pass() / max(per_ref, 1)) * per_ref, 1)
  best <- NULL
  for (from in if (k > 0L) seq(1, total, by = block)) {
    pair <- seq(from, min(total, from + block - 1))
    ia <- (pair - 1) %% per_ref + 1
    ib <- (pair - 1) %/% per_ref + 1
    cols <- local_table(compared, refs, as.integer(ia), as.integer(ib), params, cigar,
                        workers, progress)
    best <- keep_better(best, first_best(cols, ia, ib, k))
  }
  if (is.null(best)) best <- first_best(local_table(character(), refs, integer(), integer(),
                                                    params, cigar, workers, progress),
                                        integer(), integer(), 0L)
  best$minus <- if (identical(strands, TRUE)) rep(TRUE, k) else best$ia > k
  best$read <- table[best$ia]
  best
}

# Of the pairs of one pass (columns `cols`, read table index ia, reference
# ib), each read's best: the highest score, the first pair on a tie.
first_best <- function(cols, ia, ib, k) {
  read <- (ia - 1L) %% k + 1L
  score <- cols$score
  ranked <- order(read, -ifelse(is.na(score), -1L, score))
  pick <- ranked[!duplicated(read[ranked])]
  pick <- pick[order(read[pick])]
  out <- lapply(cols, `[`, pick)
  out$too_large <- as.logical(tapply(cols$too_large, factor(read, seq_len(k)), any))[read[pick]]
  out$ia <- as.integer(ia[pick])
  out$ref <- as.integer(ib[pick])
  out
}

# The running best per read and a later pass's: the later one only where it
# scores strictly more (earlier references win ties).
keep_better <- function(best, new) {
  if (is.null(best)) return(new)
  score <- function(s) ifelse(is.na(s), -1L, s)
  take <- score(new$score) > score(best$score)
  large <- best$too_large | new$too_large
  for (name in names(best)) best[[name]][take] <- new[[name]][take]
  best$too_large <- large
  best
}

# The result: one row per read, NA rows for NA reads and for reads too large
# against some reference.
read_alignments <- function(hits, reads, todo, references, strand, params, ignore_case) {
  n <- length(reads)
  fill <- function(v, na) {
    out <- rep(na, n)
    out[todo] <- v
    out
  }
  large <- hits$too_large
  blank <- function(v) replace(v, large, v[NA_integer_])
  names <- names(references)
  cols <- list(
    score = fill(blank(hits$score), NA_integer_),
    resolved = fill(hits$resolved & !large, NA),
    too_large = fill(large, NA),
    reference = fill(ifelse(large, NA_character_, names[hits$ref]), NA_character_),
    strand = fill(ifelse(large, NA_character_, ifelse(hits$minus, "-", "+")), NA_character_),
    a_start = fill(blank(hits$a_start), NA_integer_),
    b_start = fill(blank(hits$b_start), NA_integer_),
    a_end = fill(blank(hits$a_end), NA_integer_),
    b_end = fill(blank(hits$b_end), NA_integer_),
    cigar = fill(blank(hits$cigar), NA_character_),
    rescore_ok = fill(hits$rescore_ok & !large, NA),
    wellformed_ok = fill(hits$wellformed_ok & !large, NA),
    a = fill(hits$read, NA_character_))
  cols$a[is.na(reads)] <- NA_character_
  about <- list(kind = "local", params = params, strand = strand, call = "align_reads",
                references = references)
  if (ignore_case) about$ignore_case <- TRUE
  structure(cols, class = c("velmora_alignments", "data.frame"),
            row.names = pair_names(reads, NULL, n), velmora = about)
}

# ---- too large -------------------------------------------------------------------------

# One warning for the rows too large for an exact alignment, with the bound.
warn_too_large <- function(x, params) {
  count <- sum(x$too_large, na.rm = TRUE)
  if (count == 0L) return(invisible())
  bound <- longest_exact_read(params)
  limit <- if (is.na(bound)) "with a gap penalty of 0 no read is aligned in windows" else
    sprintf(paste("with these scores every read up to %s bytes is aligned exactly against",
                  "references of any length"), format(bound, big.mark = ","))
  warning(sprintf(paste(
    "%s read%s too long for an exact alignment (too_large, score NA): %s; longer ones only",
    "against references short enough to be aligned whole ((read + 1) x (reference + 1) bytes",
    "up to %s cells) or when they match well. Cut long reads into pieces (?align_reads)"),
    format(count, big.mark = ","), if (count == 1L) " is" else "s are", limit,
    format(sw_cell_limit, big.mark = ",")), call. = FALSE)
}

# The longest read that windows always align exactly against a reference of
# any length with these scores (the windows' bound in window_plan(): the
# span of an alignment scoring 1 fits the widest window), NA when a gap
# penalty of 0 leaves no bound.
longest_exact_read <- function(params, cells = sw_cell_limit) {
  fits <- function(r) {
    span <- window_span(r, params)
    !is.na(span) && span + 2 <= floor(cells / (r + 1)) - 1
  }
  if (!fits(1)) return(NA_real_)
  lo <- 1
  hi <- floor(sqrt(cells))
  while (lo < hi) {
    mid <- ceiling((lo + hi) / 2)
    if (fits(mid)) lo <- mid else hi <- mid - 1
  }
  lo
}

# ---- the strings of a row ------------------------------------------------------------------

# The two strings of the rows `rows` of a result: column a, and column b or,
# in a result of align_reads(), the reference its column `reference` names.
# NULL for a string the result no longer knows (its column dropped).
pair_strings <- function(x, rows = seq_len(nrow(x))) {
  refs <- attr(x, "velmora")$references
  a <- if ("a" %in% names(x)) x[["a"]][rows]
  b <- if ("b" %in% names(x)) {
    x[["b"]][rows]
  } else if (!is.null(refs) && "reference" %in% names(x)) {
    unname(refs[x[["reference"]][rows]])
  }
  list(a = a, b = b)
}

# The references of results bound by rbind(): every one of each part once,
# and the same name never for two sequences.
bind_references <- function(parts) {
  refs <- lapply(parts, function(p) if (inherits(p, "velmora_alignments"))
    attr(p, "velmora")$references)
  refs <- refs[!vapply(refs, is.null, TRUE)]
  if (!length(refs)) return(NULL)
  all <- do.call(c, unname(refs))
  keep <- !duplicated(names(all))
  clash <- names(all)[!keep & all != all[match(names(all), names(all))]]
  if (length(clash)) {
    stop(sprintf(paste("cannot rbind() these results: they name different sequences",
                       "'%s'"), clash[1L]), call. = FALSE)
  }
  all[keep]
}
