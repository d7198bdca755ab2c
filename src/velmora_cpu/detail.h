// SPDX-License-Identifier: MIT
// The internals every velmora alignment kernel shares: error raising, the
// allocator, 32-bit wrap-around arithmetic, the size checks and the
// self-checks. Standard C++17 only; no R or Rcpp header may be included here.
#ifndef VELMORA_CPU_DETAIL_H
#define VELMORA_CPU_DETAIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "types.h"

namespace velmora_cpu {
namespace detail {

// Largest element count of a vector of 32-bit integers (2^61 - 1).
constexpr uint64_t kMaxEditMatrixCells = (uint64_t{1} << 61) - 1;

inline namespace VELMORA_ISA_NAMESPACE {

// Throws Error(what); built without exceptions, prints what and aborts.
template <class Error>
[[noreturn]] inline void raise(const char* what) {
#ifdef VELMORA_EXCEPTIONS
  throw Error(what);
#else
  std::fprintf(stderr, "velmora: %s\n", what);
  std::abort();
#endif
}

// The allocator of the kernels' vectors. A type of this namespace, it gives
// every std::vector function the kernels instantiate a name of this
// instruction set's own: the linker cannot pick a copy compiled for other
// instruction sets by a unit that also uses, say, std::vector<int>.
template <class T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <class U>
  Allocator(const Allocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* p, std::size_t count) noexcept { std::allocator<T>().deallocate(p, count); }
  friend bool operator==(const Allocator&, const Allocator&) { return true; }
  friend bool operator!=(const Allocator&, const Allocator&) { return false; }
};
template <class T>
using Vector = std::vector<T, Allocator<T>>;

// Score arithmetic is two's-complement 32-bit wrap-around. Going through
// uint32_t keeps it defined for every input (R's NA integer, INT_MIN, reaches
// the kernels as a parameter) while leaving every in-range result unchanged.
inline int32_t wrap_add(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
inline int32_t wrap_sub(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}

// Refuses the edit matrices before anything is allocated. The row and
// column counts n + 1 and m + 1 must fit a signed 32-bit int, and their
// product must stay within what a vector of int32 can hold.
inline void check_edit_matrix_size(std::size_t n, std::size_t m) {
  if (n > kMaxEditLength || m > kMaxEditLength ||
      static_cast<uint64_t>(n + 1) * static_cast<uint64_t>(m + 1) > kMaxEditMatrixCells) {
    raise<std::length_error>("cannot create std::vector larger than max_size()");
  }
}

// The local kernels' outcomes that need no matrix: an empty string (score 0,
// resolved, whatever the other's length) and a grid above the cell limit
// (too_large, nothing allocated). Returns true when `out` is the answer.
inline bool sw_answered_up_front(std::size_t n, std::size_t m, SWResult& out) {
  if (n == 0 || m == 0) {
    out.resolved = true;
    out.score = 0;
    return true;
  }
  if (static_cast<uint64_t>(n + 1) * static_cast<uint64_t>(m + 1) >
      static_cast<uint64_t>(kSwCellLimit)) {
    out.too_large = true;
    return true;
  }
  return false;
}

struct CigarCheck {
  bool rescore_ok = false;
  bool wellformed_ok = false;
};

// Walks an edit op string over a and b, a letter at a time. The cost is
// counted on the bytes, not the letters, so an X over equal bytes costs 0 but
// breaks the agreement. An overrun stops the walk; the cost counted before it
// is still compared. The oracle kernels' self-check; check_edit_cigar
// (edit_check.h) gives the same flags a run at a time.
inline CigarCheck check_edit_cigar_bytewise(std::string_view a, std::string_view b, int32_t score,
                              std::string_view ops) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::size_t pa = 0, pb = 0;
  int64_t cost = 0;
  bool agree = true;
  CigarCheck out;
  if (ops.empty()) {
    out.rescore_ok = (score == 0);
    return out;
  }
  for (char op : ops) {
    if (op == 'M' || op == 'X') {
      if (pb >= m || pa >= n) {
        out.rescore_ok = (cost == score);
        return out;
      }
      const bool equal = a[pa] == b[pb];
      if (equal != (op == 'M')) agree = false;
      if (!equal) ++cost;
      ++pa;
      ++pb;
    } else if (op == 'I') {
      if (pb >= m) {
        out.rescore_ok = (cost == score);
        return out;
      }
      ++pb;
      ++cost;
    } else {
      if (pa >= n) {
        out.rescore_ok = (cost == score);
        return out;
      }
      ++pa;
      ++cost;
    }
  }
  out.wellformed_ok = agree && pa == n && pb == m;
  out.rescore_ok = (cost == score);
  return out;
}

// Walks a local op string from (start_i, start_j) and rescores it, in 64
// bits so that no sum wraps. Each run of equal gap letters counts as one gap,
// wherever the traceback opened it. A failed walk keeps the sum reached so
// far, including the failing gap run.
inline CigarCheck check_sw_cigar(std::string_view a, std::string_view b, const SWParams& p,
                            int32_t score, int32_t start_i, int32_t start_j, int32_t end_i,
                            int32_t end_j, std::string_view ops) {
  int64_t pa = start_i, pb = start_j;
  const int64_t last_i = end_i, last_j = end_j;
  int64_t sum = 0;
  bool agree = true;
  CigarCheck out;
  const std::size_t len = ops.size();
  std::size_t k = 0;
  while (k < len) {
    const char op = ops[k];
    if (op == 'M' || op == 'X') {
      if (pa > last_i || pb > last_j || pa < 0 || pb < 0) {
        out.rescore_ok = (sum == score);
        return out;
      }
      const bool equal = a[static_cast<std::size_t>(pa)] == b[static_cast<std::size_t>(pb)];
      if (equal != (op == 'M')) agree = false;
      sum += equal ? p.match : p.mismatch;
      ++pa;
      ++pb;
      ++k;
    } else {
      std::size_t run = 1;
      while (k + run < len && ops[k + run] == op) ++run;
      sum -= p.gap_open + static_cast<int64_t>(run - 1) * p.gap_extend;
      k += run;
      if (op == 'I') {
        pa += static_cast<int64_t>(run);
        if (pa - 1 > last_i) {
          out.rescore_ok = (sum == score);
          return out;
        }
      } else {
        pb += static_cast<int64_t>(run);
        if (pb - 1 > last_j) {
          out.rescore_ok = (sum == score);
          return out;
        }
      }
    }
  }
  out.wellformed_ok = agree && pa == last_i + 1 && pb == last_j + 1;
  out.rescore_ok = (sum == score);
  return out;
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_DETAIL_H
