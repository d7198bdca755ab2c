# Random string sets for the differential tests of the lookups and pairs (the
# benchmark dev/bench-pairs.R draws from it too).
# Strings of random length from an alphabet, with near copies (a few random
# edits each) so that many pairs lie close to the cap, repeats, "" and NA.
random_strings <- function(n, alphabet, max_len, edits) {
  draw <- function() paste(sample(alphabet, sample(0:max_len, 1), TRUE), collapse = "")
  mutate <- function(s) {
    ch <- strsplit(s, "")[[1]]
    for (e in seq_len(sample(0:edits, 1))) {
      at <- sample(length(ch) + 1L, 1)
      op <- sample(3, 1)
      if (op == 1 && at <= length(ch)) ch[at] <- sample(alphabet, 1)
      if (op == 2) ch <- append(ch, sample(alphabet, 1), at - 1L)
      if (op == 3 && at <= length(ch)) ch <- ch[-at]
    }
    paste(ch, collapse = "")
  }
  base <- replicate(max(1L, n %/% 3L), draw())
  x <- c(base, vapply(sample(base, n, TRUE), mutate, "", USE.NAMES = FALSE))
  x <- sample(x, n, TRUE)
  x[sample(n, min(n, 2L))] <- c("", NA)[seq_len(min(n, 2L))]
  x
}
