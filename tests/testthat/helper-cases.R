# Hand-checked alignments of the raw routines, one row a case.
edit_cases <- function() {
  rows <- list(
    list("saturday", "sunday", 3L, TRUE, 3L, TRUE, "MDDMXMMM", TRUE, TRUE),
    list("saturday", "sunday", 2L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list("saturday", "sunday", 3L, FALSE, 3L, TRUE, NA, FALSE, FALSE),
    list("sunday", "saturday", 3L, TRUE, 3L, TRUE, "MIIMXMMM", TRUE, TRUE),
    list("ACGT", "AGT", 3L, TRUE, 1L, TRUE, "MDMM", TRUE, TRUE),
    list("ACGT", "AGT", 0L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list("AGT", "ACGT", 3L, TRUE, 1L, TRUE, "MIMM", TRUE, TRUE),
    list("AAB", "AB", 5L, TRUE, 1L, TRUE, "DMM", TRUE, TRUE),
    list("AB", "AAB", 1L, TRUE, 1L, TRUE, "IMM", TRUE, TRUE),
    list("AAAA", "AA", 2L, TRUE, 2L, TRUE, "DDMM", TRUE, TRUE),
    list("ACCA", "ACA", 5L, TRUE, 1L, TRUE, "MDMM", TRUE, TRUE),
    list("aba", "bab", 5L, TRUE, 2L, TRUE, "DMMI", TRUE, TRUE),
    list("bab", "aba", 5L, TRUE, 2L, TRUE, "DMMI", TRUE, TRUE),
    list("ab", "ba", 2L, TRUE, 2L, TRUE, "XX", TRUE, TRUE),
    list("ab", "ba", 1L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list("ACGTACGT", "ACGACGTT", 4L, TRUE, 2L, TRUE, "MMMDMMMIM", TRUE, TRUE),
    list("GATTACA", "GCATGCU", 4L, TRUE, 4L, TRUE, "MXXMXMX", TRUE, TRUE),
    list("", "", 0L, TRUE, 0L, TRUE, "", FALSE, FALSE),
    list("", "", 511L, TRUE, 0L, TRUE, "", FALSE, FALSE),
    list("", "", 511L, FALSE, 0L, TRUE, NA, FALSE, FALSE),
    list("abc", "", 3L, TRUE, 3L, TRUE, "DDD", TRUE, TRUE),
    list("", "abc", 3L, TRUE, 3L, TRUE, "III", TRUE, TRUE),
    list("", "a", 0L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list("abc", "abc", 0L, TRUE, 0L, TRUE, "MMM", TRUE, TRUE),
    list("A", "a", 1L, TRUE, 1L, TRUE, "X", TRUE, TRUE),
    list("A", "a", 0L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list(strrep("a", 511), "", 511L, TRUE, 511L, TRUE, strrep("D", 511), TRUE, TRUE),
    list(strrep("a", 512), "", 511L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list(strrep("a", 30), strrep("b", 30), 29L, TRUE, NA, FALSE, NA, FALSE, FALSE),
    list(strrep("a", 30), strrep("b", 30), 30L, TRUE, 30L, TRUE, strrep("X", 30), TRUE, TRUE)
  )
  fields <- c("a", "b", "smax", "return_cigar", "score", "resolved", "cigar",
              "rescore_ok", "wellformed_ok")
  lapply(rows, function(r) stats::setNames(r, fields))
}

sw_cases <- function() {
  rows <- list(
    list("ACG", "TTT", c(2L, -1L, 3L, 1L), 0L, "", -1L, -1L, -1L, -1L, FALSE, FALSE),
    list("ACGT", "TGCA", c(1L, -1L, 2L, 1L), 1L, "M", 0L, 3L, 0L, 3L, TRUE, TRUE),
    list("ACGTACGT", "ACGACGT", c(2L, -1L, 3L, 1L), 11L, "MMMIMMMM", 0L, 0L, 7L, 6L, TRUE, TRUE),
    list("TTGACCA", "GGACA", c(1L, -1L, 2L, 1L), 3L, "MMM", 2L, 1L, 4L, 3L, TRUE, TRUE),
    list("AXA", "A", c(1L, -1L, 2L, 1L), 1L, "M", 0L, 0L, 0L, 0L, TRUE, TRUE),
    list("ACAA", "ACCAA", c(1L, -1L, 1L, 1L), 3L, "MMM", 1L, 2L, 3L, 4L, TRUE, TRUE),
    list("ACA", "ACCA", c(3L, -1L, 2L, 1L), 7L, "MDMM", 0L, 0L, 2L, 3L, TRUE, TRUE),
    list("ACAC", "CAAC", c(3L, -1L, 2L, 1L), 7L, "MDMM", 1L, 0L, 3L, 3L, TRUE, TRUE),
    list("AAAAGGAAAA", "AAAAAAAA", c(2L, -3L, 1L, 2L), 14L, "MMMMIIMMMM", 0L, 0L, 9L, 7L, FALSE, TRUE),
    list("AAAAGGAAAA", "AAAAAAAA", c(2L, -3L, 3L, 1L), 12L, "MMMMIIMMMM", 0L, 0L, 9L, 7L, TRUE, TRUE),
    list("A", "A", c(1L, -5L, -2L, 0L), 2L, "D", 1L, 0L, 0L, 0L, TRUE, TRUE),
    list("AA", "G", c(1L, -5L, -2L, 0L), 4L, "DI", 1L, 0L, 1L, 0L, TRUE, TRUE),
    list(rawToChar(as.raw(c(0x41, 0x01, 0xff))), rawToChar(as.raw(c(0x01, 0xff, 0x41))),
         c(1L, -1L, 2L, 1L), 2L, "MM", 1L, 0L, 2L, 1L, TRUE, TRUE),
    list("", "ACGT", c(2L, -1L, 3L, 1L), 0L, "", -1L, -1L, -1L, -1L, FALSE, FALSE)
  )
  fields <- c("a", "b", "params", "score", "cigar", "start_i", "start_j", "end_i", "end_j",
              "rescore_ok", "wellformed_ok")
  lapply(rows, function(r) stats::setNames(r, fields))
}

call_local <- function(case, return_cigar = TRUE) {
  p <- case$params
  align_sw_one(case$a, case$b, p[1], p[2], p[3], p[4], return_cigar)
}

case_label <- function(i) paste("case", i)

# The condition a raw routine raises, for checking its message and classes.
condition_of <- function(expr) {
  tryCatch({
    expr
    NULL
  }, error = identity)
}
