# The one candidate pipeline of edit_pairs(), edit_matrix() and edit_match():
# the segment index of one side, then per job (a block of the other side's
# strings) the segment lookups, the count bound, the bit-parallel distance
# and the routine. Why no filter drops a pair within the cap is in
# ?edit_pairs, "Which pairs are aligned".

# ---- the plan ---------------------------------------------------------------------

# Sizes of the pipeline's pieces of work (the tests make them small, so
# that every input is cut into many jobs and blocks):
# - block_pairs, candidate pairs per block of a job: enough that each
#   vectorised step of the filters runs over many pairs, few enough that a
#   block's vectors stay within tens of MB (5e5 pairs hold about 40 MB at
#   the peak);
# - job_lookups, segment lookups per job: substring() and two match() calls
#   run at about 1 us a lookup, so a job's lookups take about a tenth of a
#   second, enough to pay for sending it to a worker.
pipeline_sizes <- new.env(parent = emptyenv())
pipeline_sizes$block_pairs <- 5e5
pipeline_sizes$job_lookups <- 1e5
# - direct_pairs: up to this many pairs in the length band in all, a call
#   aligns them all without the index and the filters, whose fixed cost
#   (about 0.5 ms, measured on one query against state.name) is that of
#   aligning about 250 short pairs (2 us a pair).
pipeline_sizes$direct_pairs <- 250
# - count_cells: up to this many cells (strings x distinct bytes; 4 bytes
#   each) a side's byte counts are taken once a call rather than once a
#   block: 10^5 words hold 6 x 10^6 cells, and counting them in each block
#   took a sixth of a lookup's count bound (100 queries of 16-23 letters,
#   max_dist 10).
pipeline_sizes$count_cells <- 2.5e7
# - loop_pairs: pairs per probe from which the count bound loops over the
#   probe's own bytes (on 100 probes against 20,000 strings, 2.5x faster
#   than going by byte rank over all pairs); below it a loop's per-byte
#   overhead would outweigh its pairs.
pipeline_sizes$loop_pairs <- 64

# Pairs of distinct strings within k, or the nearest entries. `probe` and
# `ref`: distinct strings (marked "bytes"). mode "pairs": every pair
# (i in probe, j in ref) within k, as list(i, j, d); with self_join (probe
# and ref the same vector) each pair once, with i > j in the order of
# (length, position). mode "nearest": for each probe (listed in `ask`), the
# ref strings at its smallest distance within k, as list(q, d, match, ties),
# ties and match counted over `ref_count` and `ref_first` (the positions of
# each ref string in the table); with skip_self, i never meets ref i.
# `sides`: pipeline_sides() of probe and ref, when a caller reuses them.
pipeline <- function(probe, ref, k, mode, workers, progress, self_join = FALSE,
                     skip_self = FALSE, ask = seq_along(probe), ref_count = NULL,
                     ref_first = NULL, sides = NULL) {
  if (is.null(sides)) sides <- pipeline_sides(probe, ref, self_join || skip_self)
  shared <- pipeline_state(sides, k, mode, self_join, skip_self, ask)
  shared$ref_count <- ref_count
  shared$ref_first <- ref_first
  shared$block_pairs <- pipeline_sizes$block_pairs
  jobs <- plan_jobs(shared)
  out <- spread_work(candidate_job, jobs$jobs, shared, workers, progress, jobs$weight)
  fields <- if (mode == "pairs") c("i", "j", "d") else c("q", "d", "match", "ties")
  stats::setNames(lapply(fields, function(f) {
    as.integer(unlist(lapply(out, `[[`, f), use.names = FALSE))
  }), fields)
}

# What the pipeline knows of its two sides whatever the cap, in an
# environment that the tiers of a lookup share: the strings, their lengths
# and the order of `ref` by (length, position) for the length band; the
# bytes and byte counts are added by side_bytes() once a cap needs the
# filters. `same`: probe and ref are one vector.
pipeline_sides <- function(probe, ref, same) {
  lr <- nchar(ref, "bytes")
  order_r <- order(lr, seq_along(lr), method = "radix")
  rank_r <- integer(length(ref))
  rank_r[order_r] <- seq_along(ref)
  list2env(list(probe = probe, ref = ref, same = same, probe_len = nchar(probe, "bytes"),
                ref_len = lr, order_r = order_r, rank_r = rank_r, sorted_len = lr[order_r]))
}

# The sides' bytes, byte columns and byte counts, added to `sides` once.
side_bytes <- function(sides) {
  if (!is.null(sides$cols)) return(invisible(sides))
  s <- sides
  s$probe_bytes <- string_bytes(s$probe)
  s$ref_bytes <- if (s$same) s$probe_bytes else string_bytes(s$ref)
  cols <- byte_columns(c(s$probe_bytes$raw, if (!s$same) s$ref_bytes$raw))
  s$sigma <- cols$sigma
  s$cols <- cols$cols
  s$probe_counts <- whole_counts(s$probe_bytes, s$probe_len, s)
  s$ref_counts <- if (s$same) s$probe_counts else whole_counts(s$ref_bytes, s$ref_len, s)
  invisible(sides)
}

# Everything a job needs, sent to each worker once: the sides, the segment
# index of `ref` at cap k and the lookups of each probe length.
pipeline_state <- function(sides, k, mode, self_join, skip_self, ask) {
  lp <- sides$probe_len
  lr <- sides$ref_len
  # Few pairs in the length band: no index, no filters.
  direct <- band_pairs(lp[ask], sides$sorted_len, k, self_join) <= pipeline_sizes$direct_pairs
  if (!direct) side_bytes(sides)
  # Only the strings some asked probe's band reaches are indexed.
  reach <- if (!direct && length(ask)) which(lr >= min(lp[ask]) - k & lr <= max(lp[ask]) + k)
  index <- if (direct) {
    list(keys = numeric(), segments = character(), owner = integer(), count = integer(),
         first = integer())
  } else {
    segment_index(sides$ref[reach], lr[reach], k, reach)
  }
  lengths_p <- sort(unique(lp[ask]))
  specs <- if (!direct) {
    lapply(lengths_p, probe_lookups, lay = index$lay, k = k, self_join = self_join)
  }
  spec_n <- if (direct) integer(length(lengths_p)) else vapply(specs, function(s) length(s$row), 0L)
  c(as.list(sides), list(k = k, mode = mode, self_join = self_join, skip_self = skip_self, ask = ask,
                short_n = sum(lr <= k), index = index, direct = direct, lengths_p = lengths_p,
                spec_n = spec_n, spec_first = cumsum(spec_n) - spec_n + 1L,
                spec_row = unlist(lapply(specs, `[[`, "row"), use.names = FALSE),
                spec_start = unlist(lapply(specs, `[[`, "start"), use.names = FALSE),
                spec_width = unlist(lapply(specs, `[[`, "width"), use.names = FALSE)))
}

# The byte counts of every string of a side (see byte_counts()), taken once
# for all blocks where they fit in pipeline_sizes$count_cells; else NULL,
# and each block counts its own strings.
whole_counts <- function(bytes, len, s) {
  if (as.double(length(len)) * s$sigma > pipeline_sizes$count_cells) return(NULL)
  byte_counts(bytes, len, seq_along(len), s)
}

# The number of pairs of probes of lengths lp and strings of the sorted
# lengths whose lengths are at most k apart (about half with self_join).
band_pairs <- function(lp, sorted_len, k, self_join) {
  n <- sum(as.double(findInterval(lp + k, sorted_len) - findInterval(lp - k - 1L, sorted_len)))
  if (self_join) n / 2 else n
}

# Jobs: blocks of the asked probes in order of length, each about
# pipeline_sizes$job_lookups lookups, as index ranges into shared$ask; weights their
# lookups.
plan_jobs <- function(shared) {
  ask <- shared$ask
  if (!length(ask)) return(list(jobs = list(), weight = numeric()))
  o <- order(shared$probe_len[ask], method = "radix")
  shared_order <- ask[o]
  each <- shared$spec_n[match(shared$probe_len[shared_order], shared$lengths_p)] + 1
  block <- cumsum(as.double(each)) %/% pipeline_sizes$job_lookups
  from <- which(c(TRUE, diff(block) != 0))
  to <- c(from[-1L] - 1L, length(block))
  jobs <- lapply(seq_along(from), function(b) shared_order[from[b]:to[b]])
  list(jobs = jobs, weight = vapply(seq_along(from), function(b) sum(each[from[b]:to[b]]), 0))
}

# A job: the probes `p` through the lookups, then in blocks of about
# pipeline_sizes$block_pairs pairs through the filters and the routine.
candidate_job <- function(p, shared) {
  found <- segment_lookups(p, shared)
  block <- cumsum(as.double(found$size)) %/% shared$block_pairs
  blocks <- if (block[length(block)] == 0) list(seq_along(p)) else split(seq_along(p), block)
  out <- lapply(blocks, function(at) {
    pairs <- expand_candidates(found, at, shared)
    verified_pairs(pairs$i, pairs$j, shared)
  })
  if (length(out) == 1L) return(out[[1L]])
  fields <- names(out[[1L]])
  stats::setNames(lapply(fields, function(f) unlist(lapply(out, `[[`, f), use.names = FALSE)),
                  fields)
}

# ---- the segment index -------------------------------------------------------------

# Where the k + 1 segments of a string of each length in `len` lie: one row
# per length and segment (`seg`, 1-based), segments of floor(len / (k + 1))
# bytes and the last len %% (k + 1) of them one byte longer. start is 0-based.
segment_layout <- function(len, k) {
  n <- k + 1L
  l <- rep(len, each = n)
  seg <- rep(seq_len(n), length(len))
  base <- l %/% n
  long_from <- n - l %% n + 1L
  list(len = l, seg = seg, start = (seg - 1L) * base + pmax(0L, seg - long_from),
       width = base + (seg >= long_from))
}

# The segments of every string of `ref` of at least k + 1 bytes, hashed: a
# segment is known by its layout row and its bytes; the bytes are numbered
# by match() against the distinct segments (R hashes each string once) and
# the key is row * (number of distinct segments + 1) + that number. `owner`
# lists the strings holding each key (as their numbers `id`), grouped by
# key: key g's group is owner[first[g] + 0:(count[g] - 1)].
segment_index <- function(ref, len, k, id = seq_along(ref)) {
  n <- k + 1L
  long <- which(len >= n)
  lens <- sort(unique(len[long]))
  lay <- segment_layout(lens, k)
  rows <- rep((match(len[long], lens) - 1L) * n, each = n) + seq_len(n)
  seg <- substring(rep(ref[long], each = n), lay$start[rows] + 1L,
                   lay$start[rows] + lay$width[rows])
  segments <- unique(seg)
  key <- rows * (length(segments) + 1) + match(seg, segments)
  keys <- unique(key)
  key_id <- match(key, keys)
  count <- tabulate(key_id, length(keys))
  list(keys = keys, segments = segments, owner = rep(id[long], each = n)[order(key_id)],
       count = count, first = cumsum(count) - count + 1L, lay = lay)
}

# The substrings a probe of length lp looks up: for every layout row of a
# length l within k of lp (with self_join, l <= lp only), the segment's
# start moved by each shift t its window allows (see "Which pairs are
# aligned"). Returns the rows, 0-based starts and widths.
probe_lookups <- function(lp, lay, k, self_join) {
  delta <- lp - lay$len
  rows <- which(abs(delta) <= k & (!self_join | delta >= 0L))
  delta <- delta[rows]
  i <- lay$seg[rows]
  slack <- (k - abs(delta)) %/% 2L
  lo <- pmax(-(i - 1L), delta - (k + 1L - i), pmin(0L, delta) - slack)
  hi <- pmin(i - 1L, delta + (k + 1L - i), pmax(0L, delta) + slack)
  count <- pmax(0L, hi - lo + 1L)
  r <- rep(rows, count)
  start <- lay$start[r] + rep(lo, count) + sequence(count) - 1L
  width <- lay$width[r]
  ok <- start >= 0L & start + width <= lp
  list(row = r[ok], start = start[ok], width = width[ok])
}

# ---- candidates ----------------------------------------------------------------------

# The lookups of probes `p`: the index groups each hits, and for each probe
# the length band (the positions lo..hi of ref in order of length; with
# self_join only strings before the probe in that order) and whether the
# band is the smaller set. `size`: each probe's number of candidates.
segment_lookups <- function(p, s) {
  lp <- s$probe_len[p]
  hits <- if (s$direct) list(at = integer(), hit = integer(), raw = numeric(length(p))) else
    segment_hits(p, lp, s)
  at <- hits$at
  hit <- hits$hit
  raw <- hits$raw
  lo <- findInterval(lp - s$k - 1L, s$sorted_len) + 1L
  hi <- findInterval(lp + s$k, s$sorted_len)
  if (s$self_join) hi <- pmin(hi, s$rank_r[p] - 1L)
  band <- pmax(0L, hi - lo + 1L)
  short <- pmax(0L, pmin(hi, s$short_n) - lo + 1L)
  use_band <- band <= raw + short | s$direct
  list(p = p, at = at, hit = hit, lo = lo, band = band, short = short, use_band = use_band,
       size = ifelse(use_band, band, raw + short))
}

# The index groups the substrings of probes `p` (lengths lp) hit: `at`
# numbers the probe of each, `raw` sums the strings they hold per probe.
segment_hits <- function(p, lp, s) {
  code <- match(lp, s$lengths_p)
  n <- s$spec_n[code]
  at <- rep.int(seq_along(p), n)
  pos <- sequence(n, from = s$spec_first[code])
  start <- s$spec_start[pos]
  seg <- substring(s$probe[p][at], start + 1L, start + s$spec_width[pos])
  idx <- s$index
  key <- s$spec_row[pos] * (length(idx$segments) + 1) + match(seg, idx$segments)
  hit <- match(key, idx$keys)
  ok <- !is.na(hit)
  at <- at[ok]
  hit <- hit[ok]
  list(at = at, hit = hit, raw = tabulate_sum(at, idx$count[hit], length(p)))
}

# Sums of w by group g (1..n).
tabulate_sum <- function(g, w, n) {
  out <- numeric(n)
  if (length(g)) {
    sums <- rowsum(as.double(w), g, reorder = FALSE)
    out[as.integer(rownames(sums))] <- sums[, 1L]
  }
  out
}

# The candidate pairs (i in probe, j in ref) of the probes found$p[at]:
# the band's strings where the band is smaller, else the strings holding
# a segment hit plus the band's short strings (under k + 1 bytes, never
# segmented); each pair once, without self pairs where asked.
expand_candidates <- function(found, at, s) {
  p <- found$p
  band <- at[found$use_band[at]]
  seg <- at[!found$use_band[at]]
  hits <- which(found$at %in% seg)
  h <- found$hit[hits]
  got <- s$index$count[h]
  i <- c(rep.int(p[band], found$band[band]), rep.int(p[found$at[hits]], got),
         rep.int(p[seg], found$short[seg]))
  j <- c(s$order_r[sequence(found$band[band], from = found$lo[band])],
         s$index$owner[sequence(got, from = s$index$first[h])],
         s$order_r[sequence(found$short[seg], from = found$lo[seg])])
  # Only segment hits repeat a pair (a band lists each string once).
  keep <- if (length(hits)) !duplicated(as.double(i) * (length(s$ref) + 1) + j) else
    rep.int(TRUE, length(i))
  if (s$self_join) keep <- keep & s$rank_r[j] < s$rank_r[i]
  if (s$skip_self) keep <- keep & i != j
  list(i = i[keep], j = j[keep])
}

# ---- verification ------------------------------------------------------------------

# The candidates (i, j) through the count bound, the bit-parallel distance
# and the routine. "pairs": those within k, list(i, j, d). "nearest": for
# each probe the smallest distance, the first position of a ref string at
# it and how many positions share it, list(q, d, match, ties).
verified_pairs <- function(i, j, s) {
  k <- s$k
  if (!s$direct) {
    ij <- filtered_pairs(i, j, s)
    i <- ij$i
    j <- ij$j
  }
  d <- routine_distances(s$probe[i], s$ref[j], k)
  hit <- !is.na(d)
  if (s$mode == "pairs") return(list(i = i[hit], j = j[hit], d = d[hit]))
  nearest_of(i[hit], j[hit], d[hit], s)
}

# The candidates (i, j) the filters leave: those within k; in mode
# "nearest", only those that can be a probe's nearest or tie with it.
filtered_pairs <- function(i, j, s) {
  li <- s$probe_len[i]
  lj <- s$ref_len[j]
  bound <- count_bounds(i, j, li, lj, s)
  # Pairs the count bound puts above k skip the bit-parallel distance.
  keep <- bound <= s$k
  i <- i[keep]
  j <- j[keep]
  if (s$mode == "nearest") return(nearest_candidates(i, j, li[keep], lj[keep], bound[keep], s))
  d <- filter_distances(i, j, li[keep], lj[keep], bound[keep], s)
  keep <- d <= s$k
  list(i = i[keep], j = j[keep])
}

# Mode "nearest": the pairs measured by rising count bound, each probe's
# smallest exact distance so far (k at first) a falling cap. A pair whose
# bound is above its probe's cap can neither win nor tie, so it is never
# measured. Kept: the pairs at the probe's final best, and those known
# only by a lower bound that does not exceed it (the routine decides them).
nearest_candidates <- function(i, j, li, lj, bound, s) {
  if (!length(i)) return(list(i = i, j = j))
  upper <- rep(s$k, length(s$probe))
  d <- bound
  exact <- measured <- logical(length(i))
  o <- order(bound, method = "radix")
  from <- which(c(TRUE, diff(bound[o]) != 0L))
  to <- c(from[-1L] - 1L, length(o))
  for (g in seq_along(from)) {
    level <- o[from[g]:to[g]]
    level <- level[bound[level] <= upper[i[level]]]
    if (!length(level)) next
    measured[level] <- TRUE
    got <- filter_distances(i[level], j[level], li[level], lj[level], bound[level], s)
    d[level] <- got
    exact[level] <- attr(got, "exact")
    # The smallest distance of each probe written last.
    at <- level[exact[level]]
    at <- at[order(d[at], decreasing = TRUE, method = "radix")]
    upper[i[at]] <- pmin.int(upper[i[at]], d[at])
  }
  upper <- upper[i]
  keep <- measured & d <= upper & (!exact | d == upper)
  list(i = i[keep], j = j[keep])
}

# Smallest d within each group g, per element.
group_min <- function(d, g) {
  o <- order(g, d, method = "radix")
  first <- o[!duplicated(g[o])]
  d[first][match(g, g[first])]
}

# Per probe: its smallest distance, the first table position of a ref
# string at it, and the number of table positions at it.
nearest_of <- function(i, j, d, s) {
  at <- d == group_min(d, i)
  i <- i[at]
  pos <- s$ref_first[j[at]]
  o <- order(i, pos, method = "radix")
  lead <- o[!duplicated(i[o])]
  ties <- rowsum(s$ref_count[j[at]], i, reorder = FALSE)
  list(q = i[lead], d = d[at][lead], match = pos[lead],
       ties = as.integer(ties[match(i[lead], as.integer(rownames(ties))), 1L]))
}

# Edit distances of the pairs as far as the filters know them: exact
# (attribute "exact" TRUE) where the shorter string has 1 to 30 bytes (the
# bit-parallel distance) or none (the count bound is then the other's
# length); else the count bound `bound`, a lower bound.
filter_distances <- function(i, j, li, lj, bound, s) {
  d <- bound
  shorter <- pmin.int(li, lj)
  bits <- shorter >= 1L & shorter <= 30L
  if (any(bits)) d[bits] <- bit_distances(i[bits], j[bits], li[bits], lj[bits], s)
  attr(d, "exact") <- bits | shorter == 0L
  d
}

# Each pair's routine distance at cap `cap` (NA above it): the one place
# the pipeline reaches the routine's loop.
routine_distances <- function(a, b, cap) {
  loop_pairs("distance", a, b, list(cap = cap))$dist
}

# ---- the bit-parallel distance -----------------------------------------------------

# The bytes of strings, concatenated (raw), with each string's 0-based start.
string_bytes <- function(x) {
  len <- nchar(x, "bytes")
  list(raw = if (length(x)) charToRaw(paste(x, collapse = "")) else raw(), start = cumsum(len) - len)
}

# Numbers 1..sigma for the byte values present in the bytes `raw` (a map
# indexed by byte + 1).
byte_columns <- function(raw) {
  present <- which(tabulate(as.integer(raw) + 1L, 256L) > 0L)
  cols <- integer(256L)
  cols[present] <- seq_along(present)
  list(cols = cols, sigma = length(present))
}

# Edit distances of pairs (probe i, ref j) whose shorter string has 1 to 30
# bytes, by Myers' bit-parallel algorithm (J. ACM 46, 1999), the shorter
# string as the pattern: a column of the edit table is kept as its steps of
# +1 and -1 between rows, two integers of at most 30 bits, and all pairs
# whose text has one length advance a byte at a time in a few vectorised
# operations.
bit_distances <- function(i, j, li, lj, s) {
  flip <- lj < li
  # Patterns: the shorter string of each pair (side 1 probe, side 2 ref).
  pat_key <- ifelse(flip, -j, i)
  pats <- unique(pat_key)
  side <- list(s$probe_bytes, s$ref_bytes)
  len <- list(s$probe_len, s$ref_len)
  npat <- length(pats)
  peq <- integer(npat * s$sigma)
  for (p_side in 1:2) {
    at <- which(if (p_side == 1L) pats > 0 else pats < 0)
    id <- abs(pats[at])
    m <- len[[p_side]][id]
    for (t in seq_len(min(30L, max(0L, m)))) {
      has <- which(m >= t)
      byte <- as.integer(side[[p_side]]$raw[side[[p_side]]$start[id[has]] + t])
      cell <- at[has] + (s$cols[byte + 1L] - 1L) * npat
      peq[cell] <- peq[cell] + as.integer(2^(t - 1L))
    }
  }
  pat <- match(pat_key, pats)
  m <- pmin(li, lj)
  n <- pmax(li, lj)
  d <- integer(length(i))
  for (f in c(FALSE, TRUE)) {
    txt_side <- if (f) 1L else 2L
    txt_id <- if (f) i else j
    for (size in unique(n[flip == f])) {
      g <- which(flip == f & n == size)
      start <- side[[txt_side]]$start[txt_id[g]]
      d[g] <- myers_distance(pat[g], m[g], start, size, peq, npat, side[[txt_side]]$raw,
                             s$cols)
    }
  }
  d
}

# Distances of patterns `pat` (rows of peq, lengths m) against texts of n
# bytes each starting at `start` in `raw` (byte columns `cols`). Bit r - 1 of pv (mv) is set
# where row r of the current column is one more (less) than row r - 1; the
# top row grows by one a column (a global alignment), so after the last
# column the distance is n plus those steps.
myers_distance <- function(pat, m, start, n, peq, npat, raw, cols) {
  mask <- as.integer(2^m - 1)
  pv <- mask
  mv <- 0L
  for (c in seq_len(n)) {
    eq <- peq[pat + (cols[as.integer(raw[start + c]) + 1L] - 1L) * npat]
    xv <- bitwOr(eq, mv)
    xh <- bitwAnd(bitwOr(bitwXor(bitwAnd(eq, pv) + pv, pv), eq), mask)
    ph <- bitwOr(mv, bitwXor(bitwOr(xh, pv), mask))
    mh <- bitwAnd(pv, xh)
    ph <- bitwAnd(bitwOr(bitwShiftL(ph, 1L), 1L), mask)
    mh <- bitwAnd(bitwShiftL(mh, 1L), mask)
    pv <- bitwOr(mh, bitwXor(bitwOr(xv, ph), mask))
    mv <- bitwAnd(ph, xv)
  }
  n + bit_count(pv) - bit_count(mv)
}

# Set bits of each 15-bit number, and of 30-bit integers through it.
bits_15 <- as.integer(rowSums(outer(0:32767, 0:14, function(v, b) bitwAnd(v, 2L^b) > 0L)))
bit_count <- function(x) {
  bits_15[bitwAnd(x, 32767L) + 1L] + bits_15[bitwShiftR(x, 15L) + 1L]
}

# ---- the count bound ---------------------------------------------------------------

# The count bound of pairs (probe i, ref j): the longer length minus the
# bytes the two strings have in common, summed over the distinct bytes of
# the probe's string. Probes with many pairs (a length band) loop over
# their own bytes; the others go one byte rank at a time over all their
# pairs, since a loop per probe would cost more than its pairs there.
count_bounds <- function(i, j, li, lj, s) {
  a <- side_counts(s$probe_counts, s$probe_bytes, s$probe_len, i, s)
  b <- side_counts(s$ref_counts, s$ref_bytes, s$ref_len, j, s)
  counts <- list(a = a$counts, na = a$n, b = b$counts, nb = b$n, sigma = s$sigma)
  ri <- a$row
  rj <- b$row
  looped <- (tabulate(ri, a$n) >= pipeline_sizes$loop_pairs)[ri]
  common <- integer(length(i))
  if (any(looped)) common[looped] <- common_by_probe(ri[looped], rj[looped], counts)
  if (!all(looped)) common[!looped] <- common_by_rank(ri[!looped], rj[!looped], counts)
  pmax.int(li, lj) - common
}


# Bytes in common of pairs (row ri of counts$a, row rj of counts$b; flat
# byte counts), a loop over each probe row's distinct bytes.
common_by_probe <- function(ri, rj, counts) {
  na <- counts$na
  nb <- counts$nb
  o <- order(ri, method = "radix")
  from <- which(c(TRUE, diff(ri[o]) != 0L))
  to <- c(from[-1L] - 1L, length(o))
  common <- integer(length(ri))
  for (g in seq_along(from)) {
    at <- o[from[g]:to[g]]
    u <- ri[at[1L]]
    base <- rj[at]
    sum <- 0L
    for (c in which(counts$a[u + (seq_len(counts$sigma) - 1L) * na] > 0L)) {
      sum <- sum + pmin.int(counts$a[u + (c - 1L) * na], counts$b[base + (c - 1L) * nb])
    }
    common[at] <- sum
  }
  common
}

# The same, one byte rank at a time over all pairs: rank r is each probe
# row's r-th distinct byte, and the pairs are sorted by their probe's
# number of distinct bytes, so the pairs with a rank r are a prefix.
common_by_rank <- function(ri, rj, counts) {
  na <- counts$na
  nz <- which(counts$a > 0L)
  row <- (nz - 1L) %% na + 1L
  o <- order(row, method = "radix")
  nz <- nz[o]
  row <- row[o]
  per <- tabulate(row, na)
  at <- row + (sequence(per) - 1L) * na
  count <- offset <- integer(na * max(0L, per))
  count[at] <- counts$a[nz]
  offset[at] <- (nz - 1L) %/% na * counts$nb
  o <- order(per[ri], decreasing = TRUE, method = "radix")
  ri <- ri[o]
  rj <- rj[o]
  upto <- rev(cumsum(rev(tabulate(per[ri], max(0L, per)))))
  common <- integer(length(ri))
  for (r in seq_along(upto)) {
    m <- seq_len(upto[r])
    a <- ri[m] + (r - 1L) * na
    common[m] <- common[m] + pmin.int(count[a], counts$b[rj[m] + offset[a]])
  }
  common[o] <- common
  common
}

# The byte counts of strings `id` of a side: those of the whole side where
# taken (`all`), else of its distinct strings in `id`; `row` numbers each
# element of id in them, `n` the rows.
side_counts <- function(all, bytes, len, id, s) {
  if (!is.null(all)) return(list(counts = all, n = length(len), row = id))
  u <- unique(id)
  list(counts = byte_counts(bytes, len, u, s), n = length(u), row = match(id, u))
}

# Counts of each byte column in strings `id` of one side, flat
# (row + (column - 1) * number of rows).
byte_counts <- function(bytes, len, id, s) {
  n <- len[id]
  at <- sequence(n, from = bytes$start[id] + 1L)
  col <- s$cols[as.integer(bytes$raw[at]) + 1L]
  tabulate(rep.int(seq_along(id), n) + (col - 1L) * length(id), length(id) * s$sigma)
}
