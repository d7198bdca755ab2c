# Mutation check of the filters of edit_pairs(), edit_match() and edit_matrix():
# each entry of `mutations` puts a deliberate off-by-one (or drops a condition)
# in one function of R/candidates.R or R/match.R, inside the installed package's namespace, and runs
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
source_of <- list()
for (file in c("R/candidates.R", "R/match.R")) {
  exprs <- parse(file, keep.source = TRUE)
  refs <- attr(exprs, "srcref")
  for (e in seq_along(exprs)) {
    ex <- exprs[[e]]
    if (is.call(ex) && identical(ex[[1]], as.name("<-")) && is.call(ex[[3]]) &&
        identical(ex[[3]][[1]], as.name("function"))) {
      text <- paste(as.character(refs[[e]]), collapse = "\n")
      source_of[[as.character(ex[[2]])]] <- sub("^[^<]*<- ", "", text)
    }
  }
}

mutation <- function(fun, from, to, what, neutral = FALSE) {
  list(fun = fun, from = from, to = to, what = what, neutral = neutral)
}
mutations <- list(
  mutation("probe_lookups", "lo <- pmax(-(i - 1L), delta - (k + 1L - i), pmin(0L, delta) - slack)",
           "lo <- pmax(-(i - 1L), delta - (k + 1L - i), pmin(0L, delta) - slack) + 1L",
           "shift window one too small on the left"),
  mutation("probe_lookups", "hi <- pmin(i - 1L, delta + (k + 1L - i), pmax(0L, delta) + slack)",
           "hi <- pmin(i - 2L, delta + (k + 1L - i), pmax(0L, delta) + slack)",
           "multi-match window one too small"),
  mutation("probe_lookups", "rows <- which(abs(delta) <= k", "rows <- which(abs(delta) < k",
           "lengths k apart not looked up"),
  mutation("segment_layout", "long_from <- n - l %% n + 1L", "long_from <- n - l %% n",
           "segments overlap"),
  mutation("segment_index", "long <- which(len >= n)", "long <- which(len >= n - 1L)",
           "strings of k bytes indexed with an empty segment", neutral = TRUE),
  mutation("segment_lookups", "short <- pmax(0L, pmin(hi, s$short_n) - lo + 1L)",
           "short <- pmax(0L, pmin(hi, s$short_n - 1L) - lo + 1L)", "one short string left out"),
  mutation("segment_lookups", "use_band <- band <= raw + short", "use_band <- band < 0",
           "never the length band", neutral = TRUE),
  mutation("segment_lookups", "hi <- pmin(hi, s$rank_r[p] - 1L)", "hi <- pmin(hi, s$rank_r[p] - 2L)",
           "self join's band one too short"),
  mutation("expand_candidates", "keep <- keep & s$rank_r[j] < s$rank_r[i]",
           "keep <- keep & s$rank_r[j] < s$rank_r[i] - 1L", "self join drops a neighbour"),
  mutation("filter_distances", "bits <- shorter >= 1L & shorter <= 30L",
           "bits <- shorter >= 1L & shorter <= 31L", "bit-parallel distance on 31 bytes"),
  mutation("common_by_probe", "common[at] <- sum", "common[at] <- sum - 1L",
           "count bound one too high (loop per probe)"),
  mutation("common_by_rank", "common[o] <- common", "common[o] <- common - 1L",
           "count bound one too high (byte ranks)"),
  mutation("myers_distance", "n + bit_count(pv) - bit_count(mv)", "n + bit_count(pv) - bit_count(mv) + 1L",
           "bit-parallel distance one too high"),
  mutation("bit_count", "bitwShiftR(x, 15L) + 1L", "bitwShiftR(x, 16L) + 1L",
           "bit count misses the top bit"),
  mutation("nearest_candidates", "keep <- measured & d <= upper & (!exact | d == upper)",
           "keep <- measured & d <= upper & (!exact | d == upper) & exact", "lookup skips lower bounds"),
  mutation("nearest_of", "ties <- rowsum(s$ref_count[j[at]], i, reorder = FALSE)",
           "ties <- rowsum(rep(1L, sum(at)), i, reorder = FALSE)", "ties count strings, not positions"),
  mutation("segment_lookups", "use_band <- band <= raw + short | s$direct",
           "use_band <- band < raw + short | s$direct", "band only when strictly smaller",
           neutral = TRUE),
  mutation("pipeline_state", "<= pipeline_sizes$direct_pairs", "< 0",
           "never aligned at once", neutral = TRUE),
  mutation("nearest_entries", "call$k else 2L * t", "call$k else 2L * t + 1L", "tiers skip a cap", neutral = TRUE)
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
