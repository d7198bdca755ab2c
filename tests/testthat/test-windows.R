# Pairs above the cell limit are aligned in overlapping windows. Where the
# whole grid fits in one call, small windows forced through the option
# velmora.window_cells must give the single call's result, field by field.

random_dna <- function(k, alphabet = c("A", "C", "G", "T")) {
  paste(sample(alphabet, k, TRUE), collapse = "")
}

# s with about rate * nchar(s) substitutions, insertions and deletions.
mutate_dna <- function(s, rate, alphabet = c("A", "C", "G", "T")) {
  x <- strsplit(s, "")[[1]]
  u <- stats::runif(length(x))
  x[u < rate / 3] <- ""
  ins <- u >= rate / 3 & u < 2 * rate / 3
  x[ins] <- paste0(sample(alphabet, sum(ins), TRUE), x[ins])
  sub <- u >= 2 * rate / 3 & u < rate
  x[sub] <- sample(alphabet, sum(sub), TRUE)
  paste(x, collapse = "")
}

# Reads (the shorter side, up to 18 bytes) and references built to be hard
# on the windows, their lengths in units of the span (the overlap of the
# windows): random text, mutated copies of the read (many equal or near
# maxima), the read split by a gap of up to two spans, homopolymers and
# copies of a periodic read.
window_fixture <- function(seed, span) {
  withr::local_seed(seed)
  reads <- character()
  refs <- character()
  for (k in 1:60) {
    alphabet <- list(c("A", "C"), c("A", "C", "G", "T"), "A")[[k %% 3 + 1]]
    read <- random_dna(sample(1:18, 1), alphabet)
    ref <- switch(k %% 4 + 1,
      random_dna(sample(4:12, 1) * span, alphabet),
      paste(replicate(sample(3:12, 1), paste0(mutate_dna(read, 0.3, alphabet),
                                              random_dna(sample(0:span, 1), alphabet))),
            collapse = ""),
      paste0(random_dna(sample(0:(2 * span), 1), alphabet), substr(read, 1, nchar(read) %/% 2),
             strrep("C", sample(0:(2 * span), 1)),
             substr(read, nchar(read) %/% 2 + 1, nchar(read)),
             random_dna(sample(0:(2 * span), 1), alphabet)),
      strrep(read, ceiling(sample(4:12, 1) * span / nchar(read))))
    reads[k] <- read
    refs[k] <- ref
  }
  list(reads = reads, refs = refs)
}

# The columns of a result that describe the alignments (not the strings).
alignment_fields <- function(x) {
  unclass(x)[setdiff(names(x), c("a", "b"))]
}

# The single call and the windowed one give identical results.
expect_windows_exact <- function(a, b, params, cells, cigar = TRUE) {
  args <- c(list(a, b), params, list(cigar = cigar))
  whole <- do.call(align_local, args)
  old <- options(velmora.window_cells = cells)
  on.exit(options(old))
  expect_identical(do.call(align_local, args), whole,
                   label = paste("windows of", cells, "cells,", format(unlist(params))))
}

test_that("small windows give the whole grid's record under every class of parameters", {
  local_rewarded_mismatch()
  # match, mismatch, gap_open, gap_extend
  params <- list(
    c(2, -1, 3, 1),      # the defaults
    c(1, -1, 1, 1),      # gap_open = gap_extend
    c(2, -3, 1, 2),      # gap_open < gap_extend: gaps reopened
    c(3, 0, 2, 1),       # zero mismatch
    c(1, 2, 3, 1),       # mismatch above match
    c(63, -63, 63, 63),  # the ends of the range
    c(63, 63, 1, 1),     # the widest span
    c(2, -1, 63, 1),     # dear opening, cheap extension
    c(0, -1, 1, 1),      # no positive cell: score 0
    c(2, -1, 3, 0),      # no window gives the exact answer: the single call stands
    c(2, -1, 0, 1)
  )
  for (i in seq_along(params)) {
    p <- as.list(stats::setNames(as.integer(params[[i]]),
                                 c("match", "mismatch", "gap_open", "gap_extend")))
    span <- velmora:::window_span(18, p)
    if (is.na(span)) span <- 50
    x <- window_fixture(i, span)
    # Windows of a quarter span and, where cheap, of 3 bytes beyond the overlap
    # (for the longest reads: shorter reads get wider windows).
    for (cells in 19 * (span + 2 + c(ceiling(span / 4), if (span < 100) 3))) {
      expect_windows_exact(x$reads, x$refs, p, cells)
      expect_windows_exact(x$refs, x$reads, p, cells)
      # Most pairs are cut into several windows.
      cuts <- mapply(function(r, m) length(velmora:::window_plan(r, m, p, cells)$offsets),
                     nchar(x$reads), nchar(x$refs))
      if (!is.na(velmora:::window_span(18, p))) expect_gte(mean(cuts >= 3), 0.5)
    }
  }
  x <- window_fixture(0, 50)
  expect_windows_exact(x$reads, x$refs, list(), 1000, cigar = FALSE)
})

test_that("maxima on window edges and ties across windows resolve as in the whole grid", {
  withr::local_seed(2)
  params <- list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L)
  cells <- 300
  reads <- character()
  refs <- character()
  for (k in 1:40) {
    read <- random_dna(sample(4:12, 1))
    plan <- velmora:::window_plan(nchar(read), 2000, params, cells)
    # Copies of the read (some mutated) ending on, just before and just after
    # every place where a window starts, ends or becomes the owner of a cell.
    ends <- unique(c(outer(plan$offsets + plan$span + 1, -1:1, "+"),
                     outer(plan$offsets + plan$lengths, -1:1, "+")))
    ends <- ends[ends > nchar(read) & ends <= 2000]
    ends <- ends[sample.int(length(ends), min(length(ends), sample(2:6, 1)))]
    ref <- strsplit(random_dna(2000, c("G", "T")), "")[[1]]
    for (e in ends) {
      copy <- strsplit(if (stats::runif(1) < 0.5) read else mutate_dna(read, 0.2), "")[[1]]
      copy <- copy[seq_len(min(length(copy), e))]
      ref[e - rev(seq_along(copy)) + 1] <- copy
    }
    reads[k] <- read
    refs[k] <- paste(ref, collapse = "")
  }
  expect_windows_exact(reads, refs, params, cells)
  expect_windows_exact(refs, reads, params, cells)
})

# Pairs of a read of r bytes against references built to make a probe
# (the cheaper first pass of reads whose exact overlap nearly fills a
# window) answer at once, miss the best alignment, or leave a span too wide
# for any window: the read split by a gap, starting where a probe window
# starts (a long alignment then lies in no probe window), mutated copies
# (ties), copies ending around the probe's window edges, a read that matches
# nothing (all mismatches), homopolymers against a periodic sequence, and
# random text.
probe_fixture <- function(r, probe, span, count) {
  reads <- character()
  refs <- character()
  for (k in seq_len(count)) {
    read <- random_dna(r, if (k %% 5 == 3) c("A", "C") else c("A", "C", "G", "T"))
    fill <- function(len) random_dna(len, c("G", "T"))
    ref <- switch(k %% 5 + 1,
      paste0(fill(sample(1:3, 1) * probe$step - 1), substr(read, 1, r %/% 2),
             strrep("T", sample(0:(span - r), 1)), substr(read, r %/% 2 + 1, r),
             fill(sample(0:span, 1))),
      paste(replicate(sample(3:8, 1), paste0(mutate_dna(read, 0.2), fill(sample(0:span, 1)))),
            collapse = ""),
      {
        x <- strsplit(fill(6 * span), "")[[1]]
        ends <- c(outer(probe$offsets + probe$span + 1, -1:1, "+"),
                  outer(probe$offsets + probe$lengths, -1:1, "+"))
        for (e in sample(ends[ends > r & ends <= length(x)], 3)) {
          x[e - r + seq_len(r)] <- strsplit(mutate_dna(read, 0.1), "")[[1]][seq_len(r)]
        }
        paste(x[!is.na(x)], collapse = "")
      },
      fill(sample(3:6, 1) * span),
      {
        read <- strrep("A", r)
        strrep(paste0(strrep("A", sample(1:r, 1)), strrep("T", sample(1:span, 1))),
               sample(3:8, 1))
      })
    reads[k] <- read
    refs[k] <- ref
  }
  list(reads = reads, refs = refs)
}

test_that("a probe's best score bounds the span: answered at once or planned anew, as the whole grid", {
  local_rewarded_mismatch()
  withr::local_seed(7)
  r <- 14
  # match, mismatch, gap_open, gap_extend
  params <- list(c(2, -1, 3, 1), c(4, -1, 1, 1), c(1, -1, 1, 1), c(2, -3, 1, 2),
                 c(3, 0, 2, 1), c(1, 2, 3, 1), c(0, -1, 1, 1))
  seen <- character()
  for (i in seq_along(params)) {
    p <- as.list(stats::setNames(as.integer(params[[i]]),
                                 c("match", "mismatch", "gap_open", "gap_extend")))
    need <- velmora:::window_span(r, p)
    # Windows where the exact overlap leaves little new: a second pass fits,
    # or may not (the probe must then have held the best alignment).
    for (width in unique(pmax(r + 2, c(ceiling(1.1 * need) + 2, floor(0.75 * need))))) {
      cells <- (r + 1) * (width + 1)
      probe <- velmora:::window_plan(r, 6 * need, p, cells)
      if (need > r) expect_lt(probe$span, need)
      x <- probe_fixture(r, probe, need, 40)
      whole <- align_local(x$reads, x$refs, match = p$match, mismatch = p$mismatch,
                           gap_open = p$gap_open, gap_extend = p$gap_extend)
      expect_windows_exact(x$reads, x$refs, p, cells)
      expect_windows_exact(x$refs, x$reads, p, cells)
      # Which way each pair went (by the probe's own best score), so that the
      # fixture is known to take every way.
      for (k in seq_along(x$reads)) {
        m <- nchar(x$refs[k])
        plan <- velmora:::window_plan(r, m, p, cells)
        if ((r + 1) * (m + 1) <= cells || plan$span >= need) next
        res <- velmora:::align_windows(list(plan), x$reads[k], x$refs[k], 1L, 1L, p, FALSE,
                                       velmora:::serial, NULL)[[1]]
        first <- max(res$score)
        if (first < whole$score[k]) seen <- c(seen, "probe missed the best")
        if (first == 0 || velmora:::window_span(r, p, first) <= plan$span) {
          seen <- c(seen, if (first == 0) "score 0" else "answered by the probe")
        } else if (is.null(velmora:::window_plan(r, m, p, cells, first))) {
          # No second pass: the grid's best needs more than the probe holds.
          expect_gt(velmora:::window_span(r, p, whole$score[k]), plan$span)
          seen <- c(seen, "too wide after the probe")
        } else {
          seen <- c(seen, "planned anew")
        }
      }
    }
  }
  expect_setequal(unique(seen), c("probe missed the best", "score 0", "answered by the probe",
                                  "too wide after the probe", "planned anew"))
})

test_that("pairs above the cell limit are answered, equal to the pair without unrelated bytes", {
  withr::local_seed(3)
  read <- random_dna(150)
  segment <- paste0(mutate_dna(read, 0.1), random_dna(300), read, random_dna(200))
  # 'x' matches nothing in the read: the alignment against the padded
  # sequence is that against the segment, moved by the padding.
  long <- paste0(strrep("x", 5e5), segment)
  expect_gt((nchar(read) + 1) * (nchar(long) + 1), 2^26)
  near <- align_local(c(read, "AC", NA), c(segment, "A", "A"))
  far <- align_local(c(read, "AC", NA), c(long, "A", "A"))
  near$b_start[1] <- near$b_start[1] + 500000L
  near$b_end[1] <- near$b_end[1] + 500000L
  expect_identical(alignment_fields(far), alignment_fields(near))
  expect_false(far$too_large[1])
  # The other orientation: the long sequence as a.
  far <- align_local(long, read)
  near <- align_local(segment, read)
  near$a_start <- near$a_start + 500000L
  near$a_end <- near$a_end + 500000L
  expect_identical(alignment_fields(far), alignment_fields(near))
})

test_that("too_large stays where no window gives the exact answer", {
  read <- strrep("ACGTT", 30)
  long <- strrep("ACGT", 5e5)
  expect_identical(align_local(read, long, gap_extend = 0)$too_large, TRUE)
  expect_identical(align_local(read, long, gap_open = 0)$too_large, TRUE)
  expect_identical(align_local(long, read, gap_extend = 0)$too_large, TRUE)
  # A read whose best score (one byte pair) leaves a span wider than any
  # window; the same read found whole bounds the span to its own length.
  read <- strrep("A", 2000)
  expect_identical(align_local(read, paste0(strrep("G", 2e4), "A", strrep("G", 2e4)),
                               match = 63)$too_large, TRUE)
  long <- paste0(strrep("G", 38000), read)
  x <- align_local(read, long, match = 63)
  expect_identical(alignment_fields(x)[c("too_large", "score", "b_start")],
                   list(too_large = FALSE, score = 126000L, b_start = 38001L))
  # Past 7,661 bytes no window holds even a perfect alignment and advances
  # by an eighth of its width.
  read <- strrep("A", 7662)
  expect_identical(align_local(read, strrep("A", 9000))$too_large, TRUE)
  expect_identical(align_local(substring(read, 2), strrep("A", 9000))$too_large, FALSE)
})

test_that("the self-check follows the routine's rules on malformed alignments", {
  p <- list(match = 2L, mismatch = -1L, gap_open = 3L, gap_extend = 1L)
  check <- function(ops, si, sj, ei, ej, score, a = "ACGT", b = "AGGT") {
    unlist(velmora:::local_selfcheck(charToRaw(a), charToRaw(b), ops, si, sj, ei, ej,
                                     score, p))
  }
  ok <- c(rescore_ok = TRUE, wellformed_ok = TRUE)
  expect_identical(check("MXMM", 0, 0, 3, 3, 5), ok)
  # A letter that disagrees with the bytes; the bytes decide the score.
  expect_identical(check("MMMM", 0, 0, 3, 3, 5), c(rescore_ok = TRUE, wellformed_ok = FALSE))
  # A pair past the stretch stops the walk with the sum so far (2 - 1).
  expect_identical(check("MXM", 0, 0, 1, 1, 1), c(rescore_ok = TRUE, wellformed_ok = FALSE))
  # A run of gap letters is one gap, even past the stretch: 2 - (3 + 1).
  expect_identical(check("MII", 0, 0, 1, 0, -2), c(rescore_ok = TRUE, wellformed_ok = FALSE))
  expect_identical(check("MDDM", 0, 0, 1, 3, 0, "AT", "AGGT"), ok)
  # Ends short of the stretch.
  expect_identical(check("MX", 0, 0, 2, 1, 1), c(rescore_ok = TRUE, wellformed_ok = FALSE))
})

test_that("phiX174 reads find their place in a sequence past the cell limit", {
  skip_if_not_installed("Biostrings")
  data(srPhiX174, package = "Biostrings", envir = environment())
  data(phiX174Phage, package = "Biostrings", envir = environment())
  # Strings at once, with no `[[` or length() of our own on the sets: with
  # Biostrings loaded but not attached, the base primitive called first on a
  # set read from data() caches the wrong method for the whole session, and
  # every later set of Biostrings reports length 1.
  genome <- as.character(phiX174Phage)[[1]]
  reads <- as.character(srPhiX174)
  expect_identical(length(Biostrings::BStringSet(c("A", "C"))), 2L)
  # The genome is a ring: cut it open where reads map, so that some of them
  # lie across the cut.
  alone <- align_local(reads, genome)
  cut <- alone$b_start[which.max(alone$score)] + 15L
  genome <- paste0(substring(genome, cut), substr(genome, 1L, cut - 1L))
  alone <- align_local(reads, genome)
  # The reads least like the genome (across the cut, errors) and others.
  pick <- unique(c(order(alone$score)[1:8], seq(1, length(reads), length.out = 12)))
  reads <- reads[pick]
  alone <- align_local(reads, genome)
  # The ring repeated past the limit: where the best alignment ends in the
  # first copy it is the genome's own; anywhere else it crosses from one
  # copy to the next (an alignment inside a later copy has its twin, earlier
  # in the scan, in the first one), and so ends in the second copy.
  period <- nchar(genome)
  ring <- strrep(genome, 350)
  expect_gt((35 + 1) * (nchar(ring) + 1), 2^26)
  x <- align_local(reads, ring)
  expect_false(any(x$too_large))
  expect_true(all(x$score >= alone$score))
  first <- x$b_end <= period
  expect_true(any(first) && any(!first))
  rows <- function(y, keep) lapply(alignment_fields(y), `[`, keep)
  expect_identical(rows(x, first), rows(alone, first))
  expect_true(all((x$b_start[!first] - 1) %/% period < (x$b_end[!first] - 1) %/% period))
  expect_true(all(x$b_end <= 2 * period))
  # The genome after 2e6 bytes that match no read, the long side as a: the
  # same alignments, moved.
  reads <- reads[1:8]
  far <- align_local(paste0(strrep("-", 2e6), genome), reads)
  near <- align_local(genome, reads)
  near$a_start <- near$a_start + 2000000L
  near$a_end <- near$a_end + 2000000L
  expect_identical(alignment_fields(far), alignment_fields(near))
})

test_that("workers share the windows of a pair and give the serial result", {
  skip_if_quick()
  withr::local_seed(5)
  read <- random_dna(12)
  refs <- c(paste0(random_dna(3000), read, random_dna(3000)), random_dna(2000), NA)
  # Every batch to the workers, however small.
  old <- options(velmora.window_cells = 13 * 200, velmora.worker_seconds = 0)
  on.exit(options(old), add = TRUE)
  serial <- align_local(read, refs)
  skip_on_cran()  # workers are R processes of their own
  expect_identical(align_local(read, refs, cores = 2), serial)
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, .libPaths, .libPaths())
  expect_identical(align_local(read, refs, cl = cl), serial)
})
