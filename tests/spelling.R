# Spelling of the help pages, vignettes, DESCRIPTION and NEWS against
# inst/WORDLIST; off CRAN only (NOT_CRAN=true, as `make test` sets it).
if (requireNamespace("spelling", quietly = TRUE)) {
  spelling::spell_check_test(vignettes = TRUE, error = TRUE, skip_on_cran = TRUE)
}
