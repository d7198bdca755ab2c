# Shared by the R-level benchmark scripts: the markdown table of their rows
# (columns task, method, median_s, ratio) and the CPU's name.
print_bench_table <- function(table) {
  cat("| task | method | median | ratio |\n|---|---|---:|---:|\n")
  fmt_time <- function(s) {
    ifelse(s < 1e-3, sprintf("%.1f us", s * 1e6),
           ifelse(s < 1, sprintf("%.2f ms", s * 1e3), sprintf("%.2f s", s)))
  }
  cat(sprintf("| %s | %s | %s | %.2f |\n", table$task, table$method,
              fmt_time(table$median_s), table$ratio), sep = "")
}

cpu_model <- function() {
  sub("^model name\\s*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
}
