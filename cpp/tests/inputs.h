// The inputs of the two kernels and the one seeded generator of random and
// adversarial inputs, shared by the tests, the stress run, the fuzzers' seeds
// and the benchmarks.
#ifndef VELMORA_TESTS_INPUTS_H
#define VELMORA_TESTS_INPUTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records.h"
#include "velmora_cpu.h"

namespace velmora_test {

// One call of an edit kernel: align(a, b, smax, return_cigar).
struct EditInput {
  std::string a, b;
  int32_t smax;
  bool return_cigar;
};

// One call of a local kernel: align(a, b, params, return_cigar).
struct SWInput {
  std::string a, b;
  velmora_cpu::SWParams params;
  bool return_cigar;
};

// The input type of a registry row.
template <class Row>
struct InputOf;
template <>
struct InputOf<velmora_cpu::detail::EditVariant> {
  using type = EditInput;
};
template <>
struct InputOf<velmora_cpu::detail::SWVariant> {
  using type = SWInput;
};

inline void PrintTo(const EditInput& in, std::ostream* os) {
  *os << "a=\"" << printable(in.a) << "\" b=\"" << printable(in.b) << "\" smax=" << in.smax
      << " return_cigar=" << in.return_cigar;
}
inline void PrintTo(const SWInput& in, std::ostream* os) {
  *os << "a=\"" << printable(in.a) << "\" b=\"" << printable(in.b) << "\" params=";
  PrintTo(in.params, os);
  *os << " return_cigar=" << in.return_cigar;
}

// The same call through any row of a registry.
inline velmora_cpu::EditResult run(const velmora_cpu::detail::EditVariant& row, const EditInput& in) {
  return row.align(in.a, in.b, in.smax, in.return_cigar);
}
inline velmora_cpu::SWResult run(const velmora_cpu::detail::SWVariant& row, const SWInput& in) {
  return row.align(in.a, in.b, in.params, in.return_cigar);
}
inline bool accepts(const velmora_cpu::detail::EditVariant& row, const EditInput& in) {
  return row.accepts(in.a, in.b, in.smax);
}
inline bool accepts(const velmora_cpu::detail::SWVariant& row, const SWInput& in) {
  return row.accepts(in.a, in.b, in.params);
}

// The literal kernel's record for the same call.
inline velmora_cpu::EditResult reference(const EditInput& in) {
  return velmora_cpu::detail::reference::align_edit(in.a, in.b, in.smax, in.return_cigar);
}
inline velmora_cpu::SWResult reference(const SWInput& in) {
  return velmora_cpu::detail::reference::align_sw(in.a, in.b, in.params, in.return_cigar);
}

// Every row the tests run: dispatch's table, then the rows only tests run
// (the literal kernel last).
template <class Row>
std::vector<Row> joined(const std::vector<Row>& dispatched, const std::vector<Row>& tested) {
  std::vector<Row> rows = dispatched;
  rows.insert(rows.end(), tested.begin(), tested.end());
  return rows;
}
inline const std::vector<velmora_cpu::detail::EditVariant>& edit_rows() {
  static const std::vector<velmora_cpu::detail::EditVariant> rows =
      joined(velmora_cpu::detail::edit_variants(), velmora_cpu::detail::edit_test_variants());
  return rows;
}
inline const std::vector<velmora_cpu::detail::SWVariant>& sw_rows() {
  static const std::vector<velmora_cpu::detail::SWVariant> rows =
      joined(velmora_cpu::detail::sw_variants(), velmora_cpu::detail::sw_test_variants());
  return rows;
}

// The rows a row is tested among, and the row dispatch runs for an input.
inline const std::vector<velmora_cpu::detail::EditVariant>& row_table(const velmora_cpu::detail::EditVariant&) {
  return edit_rows();
}
inline const std::vector<velmora_cpu::detail::SWVariant>& row_table(const velmora_cpu::detail::SWVariant&) {
  return sw_rows();
}
inline const velmora_cpu::detail::EditVariant& chosen(const EditInput& in) {
  return velmora_cpu::detail::choose(velmora_cpu::detail::edit_variants(), in.a, in.b, in.smax);
}
inline const velmora_cpu::detail::SWVariant& chosen(const SWInput& in) {
  return velmora_cpu::detail::choose(velmora_cpu::detail::sw_variants(), in.a, in.b, in.params);
}

// Whether `row` is the literal kernel itself, the last row of its table.
template <class Row>
bool is_reference(const Row& row) {
  return row.align == row_table(row).back().align;
}

// Runs `in` through `row` when this CPU can run the row and the row accepts
// the input; returns a report when the record differs from `want`, else "".
template <class Row, class Input, class Record>
std::string difference(const Row& row, const Input& in, const Record& want) {
  if (!row.available() || !accepts(row, in)) return "";
  const Record got = run(row, in);
  if (got == want) return "";
  std::ostringstream os;
  os << "row " << row.name << " differs on ";
  PrintTo(in, &os);
  os << "\n  want ";
  PrintTo(want, &os);
  os << "\n  got  ";
  PrintTo(got, &os);
  return os.str();
}

// Every byte value 0..255 once, as an alphabet.
inline std::string all_bytes() {
  std::string s(256, '\0');
  for (int c = 0; c < 256; ++c) s[static_cast<std::size_t>(c)] = static_cast<char>(c);
  return s;
}

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}

  uint64_t below(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  std::size_t uniform(std::size_t lo, std::size_t hi) {  // [lo, hi]
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
  }
  int32_t range(int32_t lo, int32_t hi) {  // [lo, hi]
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  char pick(const std::string& alphabet) { return alphabet[uniform(0, alphabet.size() - 1)]; }

  // A few byte values to draw from: DNA letters, any bytes, bytes that
  // include 0 and values >= 0x80 (which must compare as unsigned symbols),
  // or every byte value.
  std::string alphabet() {
    switch (uniform(0, 3)) {
      case 0:
        return std::string("ACGT").substr(0, uniform(1, 4));
      case 1: {
        std::string s;
        for (std::size_t k = uniform(1, 4); k > 0; --k) s.push_back(static_cast<char>(uniform(0, 255)));
        return s;
      }
      case 2:
        return std::string("\x00\x80\xff\x7f", 4).substr(0, uniform(2, 4));
      default:
        return all_bytes();
    }
  }

  // len bytes drawn uniformly from `alphabet`.
  std::string text(const std::string& alphabet, std::size_t len) {
    std::string s(len, '\0');
    for (char& c : s) c = pick(alphabet);
    return s;
  }

  // Long runs of one letter, or a short motif repeated: the inputs with the
  // most ties between equally good alignments.
  std::string structured(const std::string& alphabet, std::size_t len) {
    std::string s;
    if (uniform(0, 1) == 0) {
      while (s.size() < len) s.append(uniform(1, 40), pick(alphabet));
    } else {
      const std::string motif = text(alphabet, uniform(1, 5));
      while (s.size() < len) s += motif;
    }
    s.resize(len);
    return s;
  }

  // A length up to max: anywhere, or next to a multiple of a lane count or
  // word width (4 .. 64 bytes).
  std::size_t length(std::size_t max) {
    if (uniform(0, 1) == 0) return uniform(0, max);
    const std::size_t w = std::size_t{4} << uniform(0, 4);
    const std::size_t len = w * uniform(1, std::max<std::size_t>(1, max / w)) + uniform(0, 2) - 1;
    return std::min(len, max);
  }

  // About rate * |a| edits: substitutions, insertions and deletions in equal
  // shares, at random places. With long_gaps, now and then a gap of 8-87
  // bytes, which crosses lanes and segments of the vector kernels.
  std::string mutate(const std::string& a, double rate, const std::string& alphabet,
                     bool long_gaps = false) {
    std::string b;
    b.reserve(a.size() + a.size() / 8 + 8);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (long_gaps && below(a.size()) == 0) {
        const std::size_t gap = uniform(8, 87);
        if (uniform(0, 1)) {
          b += text(alphabet, gap);
        } else {
          i += gap;
          continue;
        }
      }
      if (!chance(rate)) {
        b.push_back(a[i]);
        continue;
      }
      switch (uniform(0, 2)) {
        case 0: b.push_back(pick(alphabet)); break;                   // substitution
        case 1: b.push_back(pick(alphabet)); b.push_back(a[i]); break; // insertion
        default: break;                                                // deletion
      }
    }
    return b;
  }

  // Exactly `edits` edits at random places (cheap for long strings).
  std::string mutate_count(std::string a, std::size_t edits, const std::string& alphabet) {
    for (std::size_t e = 0; e < edits && !a.empty(); ++e) {
      const std::size_t at = uniform(0, a.size() - 1);
      switch (uniform(0, 2)) {
        case 0: a[at] = pick(alphabet); break;
        case 1: a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), pick(alphabet)); break;
        default: a.erase(a.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
    }
    return a;
  }

  // A random or structured first string, and a second one unrelated to it,
  // cut or extended at one end, a piece of it inside random flanks, or
  // mutated (with long gaps now and then); in either order.
  std::pair<std::string, std::string> pair(std::size_t len, const std::string& alphabet) {
    std::string a = uniform(0, 2) == 0 ? structured(alphabet, len) : text(alphabet, len);
    std::string b;
    switch (uniform(0, 6)) {
      case 0:  // unrelated
        b = text(alphabet, uniform(0, len + 10));
        break;
      case 1: {  // cut or extended at one end: |n - m| near a chosen smax
        b = a;
        const std::size_t cut = uniform(0, std::min<std::size_t>(len, 40));
        if (uniform(0, 1)) b.erase(uniform(0, 1) ? 0 : len - cut, cut);
        else b.insert(uniform(0, 1) ? 0 : len, text(alphabet, cut));
        break;
      }
      case 2: {  // a local match: a piece of a inside random flanks
        const std::size_t from = uniform(0, len), piece = uniform(0, len - from);
        b = text(alphabet, uniform(0, len / 3)) + a.substr(from, piece) +
            text(alphabet, uniform(0, len / 3));
        break;
      }
      default:
        b = mutate(a, std::uniform_real_distribution<double>(0, 0.3)(rng_), alphabet,
                   uniform(0, 2) == 0);
    }
    if (uniform(0, 1)) std::swap(a, b);
    return {std::move(a), std::move(b)};
  }

  // One edit call; smax is left for smax_near once the distance is known.
  EditInput edit_input() {
    const std::string abc = alphabet();
    std::size_t n;
    switch (uniform(0, 9)) {
      case 0: case 1: case 2: n = uniform(0, 20); break;
      case 3: case 4: case 5: case 6: n = uniform(0, 150); break;
      case 7: case 8: n = uniform(0, 450); break;
      default: n = length(384);
    }
    EditInput in;
    std::tie(in.a, in.b) = pair(n, abc);
    in.smax = 0;
    in.return_cigar = uniform(0, 9) != 0;
    return in;
  }

  // An smax around the distance d (d < 0: unknown or above the cap), next to
  // |n - m|, or a plain draw.
  int32_t smax_near(int32_t d, std::size_t n, std::size_t m) {
    constexpr int32_t top = velmora_cpu::kEditMaxSmax;
    const int32_t gap = static_cast<int32_t>(n > m ? n - m : m - n);
    switch (uniform(0, 7)) {
      case 0: case 1: case 2:
        return d >= 0 ? d + range(-1, 1) : top;  // d - 1, d, d + 1
      case 3: return gap + range(-1, 1);
      case 4: return range(0, 7);
      case 5: return range(0, 39);
      case 6: return range(0, top);
      default: return uniform(0, 1) ? 0 : top;
    }
  }

  // Scoring parameters by class: ordinary, open below extend, zero gaps,
  // gap bonuses, positive mismatches, magnitudes around the 16-bit and the
  // 32-bit lane bounds, and values that wrap (INT32_MIN is R's NA).
  velmora_cpu::SWParams sw_params() {
    velmora_cpu::SWParams p{range(1, 6), range(-6, -1), range(0, 8), range(0, 4)};
    switch (uniform(0, 9)) {
      case 0:
        p.gap_open = range(0, 4);
        p.gap_extend = p.gap_open + range(1, 4);
        break;
      case 1:
        p.gap_open = 0;
        p.gap_extend = range(0, 1) ? 0 : range(0, 2);
        break;
      case 2:  // including growth out of the zero border
        p.gap_open = range(-4, 2);
        p.gap_extend = range(-3, 1);
        break;
      case 3:  // sometimes above match
        p.mismatch = range(0, 7);
        break;
      case 4:
        p.match = range(50, 600);
        p.mismatch = range(-32768, 300);
        p.gap_open = range(0, 20000);
        p.gap_extend = range(0, 16000);
        break;
      case 5:  // (n + m + 2) * P near 2^29
        p.match = range(-1, 1) + (1 << 20);
        p.mismatch = -range(0, 1 << 20);
        p.gap_open = range(-(1 << 20), 1 << 20);
        p.gap_extend = range(-(1 << 19), 1 << 20);
        break;
      case 6: {
        static const int32_t extremes[] = {INT32_MIN, INT32_MAX, 1000000000, -1000000000,
                                           0, 1, -1, 3, INT32_MIN + 1, INT32_MAX - 1};
        for (int32_t* f : {&p.match, &p.mismatch, &p.gap_open, &p.gap_extend}) {
          if (uniform(0, 1)) *f = extremes[uniform(0, 9)];
        }
        break;
      }
      default:
        break;
    }
    return p;
  }

  // One local call with strings of at most max_len bytes over 1-4 letters or
  // any bytes.
  SWInput sw_input(std::size_t max_len = 200) {
    SWInput in;
    const std::string abc = uniform(0, 5) == 0 ? all_bytes() : std::string("ACGT").substr(0, uniform(1, 4));
    std::tie(in.a, in.b) = pair(length(max_len), abc);
    if (in.a.size() > max_len) in.a.resize(max_len);
    if (in.b.size() > max_len) in.b.resize(max_len);
    in.params = sw_params();
    in.return_cigar = uniform(0, 3) != 0;
    return in;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace velmora_test

#endif  // VELMORA_TESTS_INPUTS_H
