# Reads an strace log (strace -f -e trace=clone,clone3,fork,vfork,execve)
# of an R CMD check and finds the most R processes that were at work at
# once: R processes alive at the same moment, leaving out every R process
# that had another R process alive below it (the check itself, a test
# runner waiting for its forked or socket workers). Threads are not counted.
#   Rscript dev/count-processes.R TRACE
# Prints "N<TAB>pid<TAB>command" for the busiest moment: the number and one
# of the R processes then at work, with its command line when it became R.

args <- commandArgs(trailingOnly = TRUE)
lines <- readLines(args[1])
pid <- as.integer(sub("^([0-9]+) .*", "\\1", lines))
rest <- sub("^[0-9]+ +", "", lines)

is_r_image <- function(path) grepl("/exec/R$", path)
parent <- integer()
image <- character()
argv <- character()
r_from <- integer()
r_to <- integer()
pending_thread <- logical()
pending_exec <- character()
key <- function(p) as.character(p)
r_label <- character()
start_r <- function(p, t) {
  if (is.na(r_from[key(p)])) {
    r_from[key(p)] <<- t
    r_label[key(p)] <<- argv[key(p)]
  }
}
stop_r <- function(p, t) if (!is.na(r_from[key(p)]) && is.na(r_to[key(p)])) r_to[key(p)] <<- t

for (t in seq_along(lines)) {
  p <- pid[t]
  r <- rest[t]
  if (is.na(p)) next
  made <- NA_integer_
  if (grepl("^(clone|clone3|fork|vfork)\\(", r)) {
    if (grepl("<unfinished \\.\\.\\.>$", r)) {
      pending_thread[key(p)] <- grepl("CLONE_THREAD", r)
      next
    }
    if (grepl(" = [0-9]+$", r) && !grepl("CLONE_THREAD", r)) made <- as.integer(sub(".* = ", "", r))
  } else if (grepl("^<\\.\\.\\. (clone|clone3|fork|vfork) resumed>.* = [0-9]+$", r)) {
    if (!isTRUE(pending_thread[key(p)])) made <- as.integer(sub(".* = ", "", r))
    pending_thread[key(p)] <- NA
  } else if (grepl("^execve\\(", r)) {
    path <- sub('^execve\\("([^"]*)".*', "\\1", r)
    pending_exec[key(p)] <- path
    cmd <- regmatches(r, regexpr("\\[[^]]*\\]", r))
    if (length(cmd)) argv[key(p)] <- substr(cmd, 1, 120)
    if (!grepl(" = 0$", r)) next
  }
  if (grepl("^execve\\(.* = 0$", r) || grepl("^<\\.\\.\\. execve resumed>.* = 0$", r)) {
    image[key(p)] <- pending_exec[key(p)]
    if (is_r_image(image[key(p)])) start_r(p, t) else stop_r(p, t)
  } else if (!is.na(made)) {
    parent[key(made)] <- p
    image[key(made)] <- if (is.na(image[key(p)])) "" else image[key(p)]
    argv[key(made)] <- sub("( \\(a fork\\))?$", " (a fork)", argv[key(p)])
    r_from[key(made)] <- NA
    r_to[key(made)] <- NA
    if (is_r_image(image[key(made)])) start_r(made, t)
  } else if (grepl("^\\+\\+\\+ (exited|killed)", r)) {
    stop_r(p, t)
  }
}

r_pids <- names(r_from)[!is.na(r_from)]
from <- r_from[r_pids]
to <- ifelse(is.na(r_to[r_pids]), length(lines) + 1L, r_to[r_pids])
ancestors <- lapply(r_pids, function(k) {
  up <- character()
  while (!is.na(parent[k])) {
    k <- key(parent[k])
    up <- c(up, k)
  }
  up
})
names(ancestors) <- r_pids
best <- 0L
who <- NA_character_
for (t in sort(unique(from))) {
  alive <- r_pids[from <= t & to > t]
  waiting <- unique(unlist(ancestors[alive]))
  working <- setdiff(alive, waiting)
  if (length(working) > best) {
    best <- length(working)
    who <- working[1]
  }
}
cat(sprintf("%d\t%s\t%s\n", best, who, if (is.na(who)) "" else r_label[who]))
