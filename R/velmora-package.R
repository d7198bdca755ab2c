#' velmora: exact pairwise alignment of byte strings
#'
#' Two alignment kernels in C++: a capped global edit alignment and a local
#' affine-gap alignment. Sequences are compared byte by byte.
#'
#' @keywords internal
#' @useDynLib velmora, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
