# Mutation check of the filters of edit_match() and edit_matrix(): each entry
# of `mutations` puts a deliberate off-by-one (or drops a condition) in one
# function of R/match.R, inside the installed package's namespace, and runs
# tests/testthat/test-match.R. Every mutation must fail some test, except
# those marked neutral: they only let more pairs through to the routine,
# which cannot change an answer.
# Run from the repository root after `make install R_LIB=build/Rlib`:
#   R_LIBS=build/Rlib Rscript dev/mutate-match.R
suppressPackageStartupMessages({
  library(testthat)
  library(velmora)
})
ns <- asNamespace("velmora")
exprs <- parse("R/match.R", keep.source = TRUE)
refs <- attr(exprs, "srcref")
source_of <- list()
for (e in seq_along(exprs)) {
  ex <- exprs[[e]]
  if (is.call(ex) && identical(ex[[1]], as.name("<-")) && is.call(ex[[3]]) &&
      identical(ex[[3]][[1]], as.name("function"))) {
    text <- paste(as.character(refs[[e]]), collapse = "\n")
    source_of[[as.character(ex[[2]])]] <- sub("^[^<]*<- ", "", text)
  }
}

mutation <- function(fun, from, to, what, neutral = FALSE) {
  list(fun = fun, from = from, to = to, what = what, neutral = neutral)
}
mutations <- list(
  mutation("count_bound", "nchar(s, \"bytes\")) - common", "nchar(s, \"bytes\")) - common + 1L",
           "count bound one too high"),
  mutation("count_filter", "count_bound(probe[p], tab, r) <= k", "count_bound(probe[p], tab, r) < k",
           "matrix count filter drops bound == k"),
  mutation("count_filter", "max(lp[p], tab$len[r]) <= k", "max(lp[p], tab$len[r]) <= k + 1L",
           "loose-cap shortcut one too wide", neutral = TRUE),
  mutation("count_table", "rank[ord] <- seq_len(n)", "rank[ord] <- c(seq_len(n)[-1L], 1L)",
           "count table rows shifted"),
  mutation("bit_filter", "pmax(lp[pairs$i], lr[pairs$j]) > k", "pmax(lp[pairs$i], lr[pairs$j]) > k + 1L",
           "bit filter's loose-cap skip one too wide"),
  mutation("bit_filter", "lp[pairs$i] %in% 1:30", "lp[pairs$i] %in% 1:31",
           "bit filter on 31-byte strings"),
  mutation("bit_filter", "keep[at] <- d <= k", "keep[at] <- d < k", "bit filter drops distance == k"),
  mutation("bit_distance", "n + bit_count(pv) - bit_count(mv)", "n + bit_count(pv) - bit_count(mv) + 1L",
           "bit-parallel distance one too high"),
  mutation("bit_distance", "n + bit_count(pv) - bit_count(mv)", "n + bit_count(pv) - bit_count(mv) - 1L",
           "bit-parallel distance one too low"),
  mutation("bit_count", "bitwShiftR(x, 15L) + 1L", "bitwShiftR(x, 16L) + 1L",
           "bit count misses the top bit"),
  mutation("nearest_entries", "bound > done_to[todo[a]] & bound <= upto[a]",
           "bound > done_to[todo[a]] & bound < upto[a]", "tier drops its top bound"),
  mutation("nearest_entries", "hi <- findInterval(lq[todo] + upto, tab$len)",
           "hi <- findInterval(lq[todo] + upto - 1L, tab$len)", "length band one too narrow"),
  mutation("nearest_entries", "cap <- max(limit[open][at])", "cap <- t",
           "piece filter at the tier's bound"),
  mutation("verify_nearest", "bound[idx] == cap & (is.na(best$j[who]) | j[idx] < best$j[who])",
           "bound[idx] == cap & is.na(best$j[who])", "tie with an earlier entry not aligned"),
  mutation("verify_nearest", "bound[nxt] < bd | bound[nxt] == bd & j[nxt] < best$j[owner[active]]",
           "bound[nxt] < bd", "stop before a tie from an earlier entry"),
  mutation("probe_spec", "slack <- (k - abs(diff)) %/% 2L", "slack <- (k - abs(diff)) %/% 2L - 1L",
           "piece filter's shift one too small")
)

for (m in mutations) {
  text <- source_of[[m$fun]]
  if (!grepl(m$from, text, fixed = TRUE)) {
    cat(sprintf("%-45s NOT FOUND in %s\n", m$what, m$fun))
    next
  }
  mutant <- eval(parse(text = sub(m$from, m$to, text, fixed = TRUE)), ns)
  original <- get(m$fun, ns)
  unlockBinding(m$fun, ns)
  assign(m$fun, mutant, ns)
  result <- as.data.frame(test_file("tests/testthat/test-match.R", package = "velmora",
                                    load_package = "none", reporter = "silent",
                                    stop_on_failure = FALSE))
  assign(m$fun, original, ns)
  lockBinding(m$fun, ns)
  failed <- unique(result$test[result$failed > 0 | result$error])
  verdict <- if (length(failed)) "killed" else if (m$neutral) "survives (neutral)" else "SURVIVES"
  cat(sprintf("%-45s %-18s %d failing: %s\n", m$what, verdict, length(failed),
              paste(failed, collapse = "; ")))
}
