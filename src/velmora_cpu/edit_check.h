// The self-check of an edit op string, a run at a time: the same function as
// check_edit_cigar_bytewise (same flags for every op string, valid or not), but
// each stretch of M letters that cannot overrun either string is checked with
// wide compares of a and b, 8, 32 or 64 bytes a step. Every other letter, and
// every M that could overrun, takes the letter-at-a-time step.
#ifndef VELMORA_CPU_EDIT_CHECK_H
#define VELMORA_CPU_EDIT_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "config.h"
#include "features.h"
#include "detail.h"
#include "types.h"

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
#include <immintrin.h>
#endif

namespace velmora_cpu {
namespace detail {
inline namespace VELMORA_ISA_NAMESPACE {

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VELMORA_CHECK_WORDS 1
#endif

// State of the walk; the step for one letter is the bytewise check's.
struct OpWalk {
  const unsigned char* a;
  const unsigned char* b;
  std::size_t n, m;
  std::size_t pa = 0, pb = 0;
  int64_t cost = 0;
  bool agree = true;

  // Returns false on an overrun, which ends the walk.
  bool step(char op) {
    if (op == 'M' || op == 'X') {
      if (pb >= m || pa >= n) return false;
      const bool equal = a[pa] == b[pb];
      if (equal != (op == 'M')) agree = false;
      if (!equal) ++cost;
      ++pa;
      ++pb;
    } else if (op == 'I') {
      if (pb >= m) return false;
      ++pb;
      ++cost;
    } else {
      if (pa >= n) return false;
      ++pa;
      ++cost;
    }
    return true;
  }
};

// One block of at most `w` letters at ops[q] against a[pa] and b[pb] (no
// overrun is possible within w): the number of leading M letters, how many
// of those pairs differ, and whether the run ended at another letter inside
// the block (rather than at the block's end).
struct BlockResult {
  std::size_t run;
  std::size_t differ;
  bool at_letter;
};

#ifdef VELMORA_CHECK_WORDS
// Number of nonzero bytes of x.
inline unsigned nonzero_bytes(uint64_t x) {
  x |= x >> 4;
  x |= x >> 2;
  x |= x >> 1;
  x &= 0x0101010101010101ULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

// Eight letters, only when w >= 8.
inline BlockResult word_block(const char* ops, const unsigned char* a, const unsigned char* b) {
  uint64_t wo, wa, wb;
  std::memcpy(&wo, ops, 8);
  std::memcpy(&wa, a, 8);
  std::memcpy(&wb, b, 8);
  const uint64_t not_m = wo ^ 0x4D4D4D4D4D4D4D4DULL;  // "MMMMMMMM"
  uint64_t diff = wa ^ wb;
  std::size_t run = 8;
  if (not_m) {
    run = static_cast<unsigned>(__builtin_ctzll(not_m)) >> 3;
    diff &= (uint64_t{1} << (8 * run)) - 1;  // run < 8 here
  }
  return {run, nonzero_bytes(diff), not_m != 0};
}
#endif

struct CheckPortable {
  static constexpr std::size_t kWidth = 8;
  static BlockResult block(const char* ops, const unsigned char* a, const unsigned char* b,
                           std::size_t w) {
#ifdef VELMORA_CHECK_WORDS
    if (w >= 8) return word_block(ops, a, b);
#else
    (void)a;
    (void)b;
#endif
    (void)ops;
    (void)w;
    return {0, 0, false};  // letter at a time
  }
};

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
struct CheckAvx2 {
  static constexpr std::size_t kWidth = 32;
  __attribute__((target("avx2,popcnt"))) static BlockResult block(const char* ops,
                                                                  const unsigned char* a,
                                                                  const unsigned char* b,
                                                                  std::size_t w) {
    if (w < 32) return CheckPortable::block(ops, a, b, w);
    const __m256i vo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ops));
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const uint32_t is_m =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(vo, _mm256_set1_epi8('M'))));
    uint32_t differ = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(va, vb)));
    std::size_t run = 32;
    if (~is_m) {
      run = static_cast<unsigned>(__builtin_ctz(~is_m));
      differ &= (uint32_t{1} << run) - 1;
    }
    return {run, static_cast<std::size_t>(__builtin_popcount(differ)), run < 32};
  }
};

// Masked loads read only the first w bytes, so short blocks need no other path.
struct CheckAvx512 {
  static constexpr std::size_t kWidth = 64;
  __attribute__((target("avx512f,avx512bw,popcnt"))) static BlockResult block(
      const char* ops, const unsigned char* a, const unsigned char* b, std::size_t w) {
    const __mmask64 live = w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1;
    const __m512i vo = _mm512_maskz_loadu_epi8(live, ops);
    const __m512i va = _mm512_maskz_loadu_epi8(live, a);
    const __m512i vb = _mm512_maskz_loadu_epi8(live, b);
    const uint64_t not_m = _mm512_mask_cmpneq_epi8_mask(live, vo, _mm512_set1_epi8('M')) | ~live;
    const std::size_t run = not_m ? static_cast<unsigned>(__builtin_ctzll(not_m)) : 64;
    const uint64_t differ =
        _mm512_cmpneq_epi8_mask(va, vb) & (run >= 64 ? ~uint64_t{0} : (uint64_t{1} << run) - 1);
    return {run, static_cast<std::size_t>(__builtin_popcountll(differ)), run < w};
  }
};
#endif  // VELMORA_HAVE_WIDE_VECTOR_CODE

template <class Block>
VELMORA_INLINE CigarCheck check_edit_cigar_with(std::string_view a, std::string_view b,
                                                 int32_t score, std::string_view ops) {
  CigarCheck out;
  if (ops.empty()) {
    out.rescore_ok = (score == 0);
    return out;
  }
  OpWalk walk{reinterpret_cast<const unsigned char*>(a.data()),
              reinterpret_cast<const unsigned char*>(b.data()), a.size(), b.size()};
  const char* op = ops.data();
  const std::size_t len = ops.size();
  std::size_t q = 0;
  while (q < len) {
    // Letters left, and bytes left in a and in b: no M of the block overruns.
    std::size_t w = len - q;
    if (walk.n - walk.pa < w) w = walk.n - walk.pa;
    if (walk.m - walk.pb < w) w = walk.m - walk.pb;
    if (w > Block::kWidth) w = Block::kWidth;
    const BlockResult r = Block::block(op + q, walk.a + walk.pa, walk.b + walk.pb, w);
    q += r.run;
    walk.pa += r.run;
    walk.pb += r.run;
    walk.cost += static_cast<int64_t>(r.differ);
    if (r.differ) walk.agree = false;
    if (r.run > 0 && !r.at_letter) continue;  // the run goes on into the next block
    if (q == len) break;
    if (!walk.step(op[q])) {
      out.rescore_ok = (walk.cost == score);
      return out;
    }
    ++q;
  }
  out.wellformed_ok = walk.agree && walk.pa == walk.n && walk.pb == walk.m;
  out.rescore_ok = (walk.cost == score);
  return out;
}

// Run-at-a-time self-check, portable: M runs compared 8 bytes at a time on
// little-endian machines, a letter at a time elsewhere.
inline CigarCheck check_edit_cigar_portable(std::string_view a, std::string_view b, int32_t score,
                                       std::string_view ops) {
  return detail::check_edit_cigar_with<detail::CheckPortable>(a, b, score, ops);
}

#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
__attribute__((target("avx2,popcnt"))) inline CigarCheck check_edit_cigar_avx2(
    std::string_view a, std::string_view b, int32_t score, std::string_view ops) {
  return detail::check_edit_cigar_with<detail::CheckAvx2>(a, b, score, ops);
}

__attribute__((target("avx512f,avx512bw,popcnt"))) inline CigarCheck check_edit_cigar_avx512(
    std::string_view a, std::string_view b, int32_t score, std::string_view ops) {
  return detail::check_edit_cigar_with<detail::CheckAvx512>(a, b, score, ops);
}
#endif

// Self-check of an edit op string over a and b: the widest run-at-a-time
// walk this CPU supports. Same flags as check_edit_cigar_bytewise.
inline CigarCheck check_edit_cigar(std::string_view a, std::string_view b, int32_t score,
                              std::string_view ops) {
#ifdef VELMORA_HAVE_WIDE_VECTOR_CODE
  if (cpu_has(Isa::kAvx512bw)) return check_edit_cigar_avx512(a, b, score, ops);
  if (cpu_has(Isa::kAvx2)) return check_edit_cigar_avx2(a, b, score, ops);
#endif
  return check_edit_cigar_portable(a, b, score, ops);
}

}  // namespace VELMORA_ISA_NAMESPACE
}  // namespace detail
}  // namespace velmora_cpu

#endif  // VELMORA_CPU_EDIT_CHECK_H
