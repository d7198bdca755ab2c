# Limits of the native kernels that the R layer checks or works within.
# The first two are copies of constants in src/velmora_cpu/types.h; the
# third is derived from the second. test-routines.R checks the copies against
# the routines themselves.

# Largest max_dist: kEditMaxSmax, the edit kernel's largest smax.
max_dist_limit <- 511L

# Largest grid the local routine computes in one call, (n + 1) * (m + 1)
# cells: kSwCellLimit (2^26). Larger pairs are cut into windows (windows.R).
sw_cell_limit <- 67108864L

# Largest magnitude of a local scoring parameter. A computed grid has
# (n + 1) * (m + 1) <= sw_cell_limit, so n + m <= sw_cell_limit / 2 for every
# pair (n = 1, m = sw_cell_limit / 2 - 1 is the longest path). Every score,
# gap run and intermediate value is a sum of at most n + m + 2 terms, each no
# larger than the largest parameter in magnitude, and must stay below 2^31:
# 63 * (2^25 + 2) < 2^31, 64 * 2^25 is not.
max_score_param <- as.integer((2^31 - 1) %/% (sw_cell_limit / 2 + 2))
