// Equality and printing of the kernels' records, for GoogleTest (found by
// argument-dependent lookup: EXPECT_EQ(want, got) names every differing
// field) and for the fuzzers and stress runs. Each record's fields are listed
// once, in fields(); the structured binding there stops compiling when a
// field is added, so no field can go uncompared.
#ifndef VELMORA_TESTS_RECORDS_H
#define VELMORA_TESTS_RECORDS_H

#include <array>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "velmora_cpu.h"

namespace velmora_test {

// Bytes as text: printable ASCII as it is, the rest as \xNN; at most `limit`
// bytes, then the length.
inline std::string printable(const std::string& s, std::size_t limit = 60) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = 0; k < s.size() && k < limit; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  if (s.size() > limit) out += "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

namespace detail {

inline void print_value(std::ostream& os, const std::string& s) { os << '"' << printable(s, 200) << '"'; }
inline void print_value(std::ostream& os, bool x) { os << (x ? "true" : "false"); }
template <class T>
void print_value(std::ostream& os, const T& x) {
  os << x;
}

// "name value, name value, ..." for every field of a record.
template <class Record>
void print_fields(const Record& r, std::ostream* os) {
  const auto names = field_names(r);
  std::size_t k = 0;
  std::apply(
      [&](const auto&... value) {
        ((*os << (k == 0 ? "" : ", ") << names[k] << ' ', print_value(*os, value), ++k), ...);
      },
      fields(r));
}

}  // namespace detail
}  // namespace velmora_test

namespace velmora_cpu {

inline auto fields(const EditResult& r) {
  const auto& [score, resolved, cigar, rescore_ok, wellformed_ok] = r;
  return std::tie(score, resolved, cigar, rescore_ok, wellformed_ok);
}
inline auto field_names(const EditResult&) {
  return std::array<const char*, 5>{"score", "resolved", "cigar", "rescore_ok", "wellformed_ok"};
}

inline auto fields(const SWResult& r) {
  const auto& [score, resolved, cigar, start_i, start_j, end_i, end_j, rescore_ok, wellformed_ok,
               too_large] = r;
  return std::tie(score, resolved, cigar, start_i, start_j, end_i, end_j, rescore_ok,
                  wellformed_ok, too_large);
}
inline auto field_names(const SWResult&) {
  return std::array<const char*, 10>{"score", "resolved",   "cigar",         "start_i",
                                     "start_j", "end_i",    "end_j",         "rescore_ok",
                                     "wellformed_ok", "too_large"};
}

inline bool operator==(const EditResult& x, const EditResult& y) { return fields(x) == fields(y); }
inline bool operator!=(const EditResult& x, const EditResult& y) { return !(x == y); }
inline bool operator==(const SWResult& x, const SWResult& y) { return fields(x) == fields(y); }
inline bool operator!=(const SWResult& x, const SWResult& y) { return !(x == y); }

inline void PrintTo(const EditResult& r, std::ostream* os) {
  *os << "{";
  velmora_test::detail::print_fields(r, os);
  *os << "}";
}
inline void PrintTo(const SWResult& r, std::ostream* os) {
  *os << "{";
  velmora_test::detail::print_fields(r, os);
  *os << "}";
}

inline void PrintTo(const SWParams& p, std::ostream* os) {
  *os << "{match " << p.match << ", mismatch " << p.mismatch << ", gap_open " << p.gap_open
      << ", gap_extend " << p.gap_extend << "}";
}

}  // namespace velmora_cpu

namespace velmora_test {

// A record as one line of text, through the same PrintTo GoogleTest uses.
template <class Record>
std::string to_string(const Record& r) {
  std::ostringstream os;
  PrintTo(r, &os);
  return os.str();
}

}  // namespace velmora_test

#endif  // VELMORA_TESTS_RECORDS_H
