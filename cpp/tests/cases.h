// Hand-checked alignments shared by every test of the kernels: one row a case.
#ifndef VELMORA_TESTS_CASES_H
#define VELMORA_TESTS_CASES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inputs.h"
#include "velmora_cpu.h"

namespace velmora_test {

struct EditCase {
  EditInput in;
  velmora_cpu::EditResult want;
};

inline velmora_cpu::EditResult edit_record(int32_t score, bool resolved, std::string cigar,
                                           bool rescore_ok, bool wellformed_ok) {
  velmora_cpu::EditResult r;
  r.score = score;
  r.resolved = resolved;
  r.cigar = std::move(cigar);
  r.rescore_ok = rescore_ok;
  r.wellformed_ok = wellformed_ok;
  return r;
}

inline std::string repeat(char c, std::size_t n) { return std::string(n, c); }

inline std::vector<EditCase> edit_cases() {
  constexpr int32_t top = velmora_cpu::kEditMaxSmax;
  return {
      {{"saturday", "sunday", 3, true}, edit_record(3, true, "MDDMXMMM", true, true)},
      {{"saturday", "sunday", 2, true}, edit_record(-1, false, "", false, false)},
      {{"saturday", "sunday", 3, false}, edit_record(3, true, "", false, false)},
      {{"sunday", "saturday", 3, true}, edit_record(3, true, "MIIMXMMM", true, true)},
      {{"ACGT", "AGT", 3, true}, edit_record(1, true, "MDMM", true, true)},
      {{"AGT", "ACGT", 3, true}, edit_record(1, true, "MIMM", true, true)},
      {{"AAB", "AB", 5, true}, edit_record(1, true, "DMM", true, true)},
      {{"AB", "AAB", 1, true}, edit_record(1, true, "IMM", true, true)},
      {{"AAAA", "AA", 2, true}, edit_record(2, true, "DDMM", true, true)},
      {{"ACCA", "ACA", 5, true}, edit_record(1, true, "MDMM", true, true)},
      {{"aba", "bab", 5, true}, edit_record(2, true, "DMMI", true, true)},
      {{"bab", "aba", 5, true}, edit_record(2, true, "DMMI", true, true)},
      {{"ab", "ba", 2, true}, edit_record(2, true, "XX", true, true)},
      {{"ab", "ba", 1, true}, edit_record(-1, false, "", false, false)},
      {{"ACGTACGT", "ACGACGTT", 4, true}, edit_record(2, true, "MMMDMMMIM", true, true)},
      {{"GATTACA", "GCATGCU", 4, true}, edit_record(4, true, "MXXMXMX", true, true)},
      {{"", "", 0, true}, edit_record(0, true, "", false, false)},
      {{"", "", top, false}, edit_record(0, true, "", false, false)},
      {{"", "", -1, true}, edit_record(-1, false, "", false, false)},
      {{"", "", top + 1, true}, edit_record(-1, false, "", false, false)},
      {{"abc", "", 3, true}, edit_record(3, true, "DDD", true, true)},
      {{"", "abc", 3, true}, edit_record(3, true, "III", true, true)},
      {{"", "a", 0, true}, edit_record(-1, false, "", false, false)},
      {{"abc", "abc", 0, true}, edit_record(0, true, "MMM", true, true)},
      {{"abc", "abc", top + 1, true}, edit_record(-1, false, "", false, false)},
      {{"abc", "abc", 2147483647, true}, edit_record(-1, false, "", false, false)},
      {{"abc", "abc", -1, true}, edit_record(-1, false, "", false, false)},
      {{"abc", "abc", INT32_MIN, true}, edit_record(-1, false, "", false, false)},
      {{"A", "a", 1, true}, edit_record(1, true, "X", true, true)},
      {{"A", "a", 0, true}, edit_record(-1, false, "", false, false)},
      {{repeat('a', top), "", top, true}, edit_record(top, true, repeat('D', top), true, true)},
      {{repeat('a', top + 1), "", top, true}, edit_record(-1, false, "", false, false)},
      {{repeat('a', 30), repeat('b', 30), 29, true}, edit_record(-1, false, "", false, false)},
      {{repeat('a', 30), repeat('b', 30), 30, true}, edit_record(30, true, repeat('X', 30), true, true)},
  };
}

struct SWCase {
  SWInput in;
  velmora_cpu::SWResult want;
};

// A resolved local record: score, op string, start and end in a and b, and
// the two self-check flags.
inline velmora_cpu::SWResult sw_record(int32_t score, std::string cigar, int32_t start_i,
                                       int32_t start_j, int32_t end_i, int32_t end_j,
                                       bool rescore_ok, bool wellformed_ok) {
  velmora_cpu::SWResult r;
  r.score = score;
  r.resolved = true;
  r.cigar = std::move(cigar);
  r.start_i = start_i;
  r.start_j = start_j;
  r.end_i = end_i;
  r.end_j = end_j;
  r.rescore_ok = rescore_ok;
  r.wellformed_ok = wellformed_ok;
  return r;
}

// All with return_cigar; every one resolves.
inline std::vector<SWCase> sw_cases() {
  return {
      {{"ACG", "TTT", {2, -1, 3, 1}, true},
       sw_record(0, "", -1, -1, -1, -1, false, false)},
      {{"ACGT", "TGCA", {1, -1, 2, 1}, true},
       sw_record(1, "M", 0, 3, 0, 3, true, true)},
      {{"ACGTACGT", "ACGACGT", {2, -1, 3, 1}, true},
       sw_record(11, "MMMIMMMM", 0, 0, 7, 6, true, true)},
      {{"TTGACCA", "GGACA", {1, -1, 2, 1}, true},
       sw_record(3, "MMM", 2, 1, 4, 3, true, true)},
      {{"AXA", "A", {1, -1, 2, 1}, true},
       sw_record(1, "M", 0, 0, 0, 0, true, true)},
      {{"ACAA", "ACCAA", {1, -1, 1, 1}, true},
       sw_record(3, "MMM", 1, 2, 3, 4, true, true)},
      {{"ACA", "ACCA", {3, -1, 2, 1}, true},
       sw_record(7, "MDMM", 0, 0, 2, 3, true, true)},
      {{"ACAC", "CAAC", {3, -1, 2, 1}, true},
       sw_record(7, "MDMM", 1, 0, 3, 3, true, true)},
      {{"AAAAGGAAAA", "AAAAAAAA", {2, -3, 1, 2}, true},
       sw_record(14, "MMMMIIMMMM", 0, 0, 9, 7, false, true)},
      {{"AAAAGGAAAA", "AAAAAAAA", {2, -3, 3, 1}, true},
       sw_record(12, "MMMMIIMMMM", 0, 0, 9, 7, true, true)},
      {{"A", "A", {1, -5, -2, 0}, true},
       sw_record(2, "D", 1, 0, 0, 0, true, true)},
      {{"AA", "G", {1, -5, -2, 0}, true},
       sw_record(4, "DI", 1, 0, 1, 0, true, true)},
      {{std::string("\x00\x01\xff", 3), std::string("\x01\xff\x00", 3), {1, -1, 2, 1}, true},
       sw_record(2, "MM", 1, 0, 2, 1, true, true)},
  };
}

}  // namespace velmora_test

#endif  // VELMORA_TESTS_CASES_H
