# Hand-checked alignments of the raw routines, one row a case, from the table the C++
# tests read too (cases/README.md gives the notation of its string fields).
read_cases <- function(file) {
  rows <- utils::read.delim(test_path("cases", file), colClasses = "character",
                            quote = "", comment.char = "", na.strings = "NA")
  strings <- intersect(c("a", "b", "cigar"), names(rows))
  rows[strings] <- lapply(rows[strings], function(col) vapply(col, decode_case, "", USE.NAMES = FALSE))
  flags <- vapply(rows, function(col) all(col %in% c("TRUE", "FALSE")), TRUE)
  rows[flags] <- lapply(rows[flags], as.logical)
  rows[!flags & !names(rows) %in% strings] <-
    lapply(rows[!flags & !names(rows) %in% strings], function(col) suppressWarnings(as.integer(col)))
  lapply(seq_len(nrow(rows)), function(i) as.list(rows[i, , drop = FALSE]))
}

# "\\xNN" is a byte in hexadecimal, "c{n}" n copies of the byte before the brace.
decode_case <- function(field) {
  if (is.na(field)) return(NA_character_)
  tokens <- regmatches(field, gregexpr("\\\\x[0-9a-fA-F]{2}|\\{[0-9]+\\}|.", field, perl = TRUE))[[1]]
  bytes <- raw()
  for (token in tokens) {
    if (startsWith(token, "\\x")) {
      bytes <- c(bytes, as.raw(strtoi(substring(token, 3), 16L)))
    } else if (grepl("^\\{[0-9]+\\}$", token)) {
      bytes <- c(bytes, rep(bytes[length(bytes)], as.integer(gsub("[{}]", "", token)) - 1L))
    } else {
      bytes <- c(bytes, charToRaw(token))
    }
  }
  rawToChar(bytes)
}

# Cases whose cap the R routine takes as a number (others are its error list's).
edit_cases <- function() {
  Filter(function(case) !is.na(case$smax) && case$smax >= 0L && case$smax <= 511L,
         read_cases("edit.tsv"))
}

sw_cases <- function() {
  lapply(read_cases("local.tsv"), function(case) {
    case$params <- c(case$match, case$mismatch, case$gap_open, case$gap_extend)
    case
  })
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
