# Op strings: an alignment written one letter a column. M and X join a byte
# of a with a byte of b (equal and differing); a gap letter consumes a byte of
# one string only, and which string depends on the kind of result, as the two
# routines define it: in edit results I is a byte of b only and D a byte of a
# only; in local results I is a byte of a only and D a byte of b only. This
# file is the one place that knows it.

# The gap letter that consumes a byte of a only.
a_gap_letter <- function(kind) if (identical(kind, "edit")) "D" else "I"

# Op strings with I a byte of a only and D a byte of b only, whatever their
# kind: SAM's orientation with a as the read.
ops_from_a <- function(ops, kind) if (identical(kind, "edit")) chartr("ID", "DI", ops) else ops

# Columns of each kind in each op string: matches, mismatches, bytes of a
# only and bytes of b only (NA where there is no op string).
op_counts <- function(ops, kind) {
  count <- function(letter) as.integer(nchar(ops) - nchar(gsub(letter, "", ops, fixed = TRUE)))
  a_only <- a_gap_letter(kind)
  list(matches = count("M"), mismatches = count("X"), a_only = count(a_only),
       b_only = count(setdiff(c("I", "D"), a_only)))
}

# One op string walked against the bytes ra and rb (raw vectors) from the
# 1-based positions a_start and b_start, its first `limit` columns: per column
# its letter, whether it consumes a byte of a and of b, the position in each
# reached after it, and the bytes it joins (00 against a gap, and past the
# end of a string).
op_walk <- function(ops, kind, ra, rb, a_start = 1L, b_start = 1L, limit = Inf) {
  if (is.finite(limit)) ops <- substr(ops, 1L, limit)
  letters <- strsplit(ops, "", fixed = TRUE)[[1L]]
  a_only <- a_gap_letter(kind)
  uses_a <- letters != setdiff(c("I", "D"), a_only)
  uses_b <- letters != a_only
  pos_a <- a_start - 1L + cumsum(uses_a)
  pos_b <- b_start - 1L + cumsum(uses_b)
  raw_a <- raw(length(letters))
  raw_b <- raw(length(letters))
  raw_a[uses_a] <- ra[pos_a[uses_a]]
  raw_b[uses_b] <- rb[pos_b[uses_b]]
  list(ops = letters, pos_a = pos_a, pos_b = pos_b, uses_a = uses_a, uses_b = uses_b,
       raw_a = raw_a, raw_b = raw_b)
}

# Score of the letters under local scoring parameters: M and X by their
# letter, each run of equal gap letters as one gap.
op_score <- function(letters, params) {
  runs <- rle(letters)
  gaps <- runs$lengths[!runs$values %in% c("M", "X")]
  sum(letters == "M") * params$match + sum(letters == "X") * params$mismatch -
    sum(params$gap_open + (gaps - 1L) * params$gap_extend)
}
