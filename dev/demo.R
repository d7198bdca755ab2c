# One alignment of each kind through the installed package.
library(velmora)

show <- function(title, res) {
  cat(title, "\n", sep = "")
  for (name in names(res)) cat(sprintf("  %-14s %s\n", name, format(res[[name]])))
  cat("\n")
}

show('align_one("ACGT", "AGT", smax = 3L, return_cigar = TRUE)',
     align_one("ACGT", "AGT", 3L, TRUE))
show('align_sw_one("ACGTACGT", "ACGACGT", 2L, -1L, 3L, 1L, return_cigar = TRUE)',
     align_sw_one("ACGTACGT", "ACGACGT", 2L, -1L, 3L, 1L, TRUE))

cat("align_local(c(\"ACGTACGT\", \"TTGACCA\"), c(\"ACGACGT\", \"GGACA\"))\n")
x <- align_local(c("ACGTACGT", "TTGACCA"), c("ACGACGT", "GGACA"), progress = FALSE)
print(x)
cat("\nalignment(x, 1)\n")
print(alignment(x, 1))
