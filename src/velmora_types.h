// Only the NDEBUG guard, included first by every translation unit that sees
// Rcpp. The name is Rcpp's convention: the generated RcppExports.cpp includes
// <package>_types.h, when it exists, before Rcpp.h. Rcpp aborts the process on
// a failed scalar conversion unless NDEBUG is set, and development builds
// unset it; defining it here keeps a bad argument an R error in every build.
#ifndef VELMORA_TYPES_H
#define VELMORA_TYPES_H

#ifndef NDEBUG
#define NDEBUG
#endif

#endif  // VELMORA_TYPES_H
