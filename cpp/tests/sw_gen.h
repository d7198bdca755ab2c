// Random and adversarial inputs for the local kernels, and a field-by-field
// comparison of two records. Shared by the differential test, the stress run
// and the benchmark.
#ifndef VELMORA_TESTS_SW_GEN_H
#define VELMORA_TESTS_SW_GEN_H

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "velmora_cpu.h"

namespace velmora_test {

struct SwInput {
  std::string a;
  std::string b;
  velmora_cpu::SWParams params;
  bool return_cigar;
};

inline std::string printable(const std::string& s) {
  std::ostringstream o;
  for (unsigned char c : s) {
    if (c >= 0x21 && c < 0x7f) {
      o << c;
    } else {
      o << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  return o.str();
}

inline std::string describe(const SwInput& in) {
  std::ostringstream o;
  o << "a=\"" << printable(in.a) << "\" b=\"" << printable(in.b) << "\" params "
    << in.params.match << "," << in.params.mismatch << "," << in.params.gap_open << ","
    << in.params.gap_extend << " cigar " << in.return_cigar;
  return o.str();
}

// Empty when the records agree in every field, else the first difference.
inline std::string sw_diff(const velmora_cpu::SWResult& want, const velmora_cpu::SWResult& got) {
  std::ostringstream o;
  auto field = [&o](const char* name, auto w, auto g) {
    if (o.tellp() == 0 && !(w == g)) o << name << ": want " << w << " got " << g;
  };
  field("score", want.score, got.score);
  field("resolved", want.resolved, got.resolved);
  field("too_large", want.too_large, got.too_large);
  field("start_i", want.start_i, got.start_i);
  field("start_j", want.start_j, got.start_j);
  field("end_i", want.end_i, got.end_i);
  field("end_j", want.end_j, got.end_j);
  field("cigar", want.cigar, got.cigar);
  field("rescore_ok", want.rescore_ok, got.rescore_ok);
  field("wellformed_ok", want.wellformed_ok, got.wellformed_ok);
  return o.str();
}

class SwGenerator {
 public:
  explicit SwGenerator(uint64_t seed) : rng_(seed) {}

  uint64_t below(uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  int32_t range(int32_t lo, int32_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(below(static_cast<uint64_t>(
                                         static_cast<int64_t>(hi) - lo + 1))));
  }

  // A length near a multiple of a lane count (4, 8, 16, 32) or anywhere below max.
  std::size_t length(std::size_t max) {
    if (below(2) == 0) return below(max + 1);
    static const std::size_t lanes[] = {4, 8, 16, 32};
    const std::size_t l = lanes[below(4)];
    const std::size_t k = 1 + below(max / l);
    const std::size_t len = k * l + below(3) - 1;
    return std::min(len, max);
  }

  std::string text(std::size_t len, int alphabet) {
    std::string s(len, '\0');
    const int kind = static_cast<int>(below(6));
    const std::size_t period = 1 + below(6);
    for (std::size_t i = 0; i < len; ++i) {
      int c = static_cast<int>(below(static_cast<uint64_t>(alphabet)));
      if (kind == 0) c = static_cast<int>(i % period) % alphabet;      // periodic
      if (kind == 1 && i > 0 && below(8) != 0) c = -1;                // long runs
      s[i] = c < 0 ? s[i - 1] : letter(c, alphabet);
    }
    return s;
  }

  // b related to a: copy with substitutions, indels and long gaps, or an
  // embedded local match, or unrelated.
  std::string partner(const std::string& a, std::size_t max, int alphabet) {
    const int kind = static_cast<int>(below(4));
    if (kind == 0 || a.empty()) return text(length(max), alphabet);
    std::string b;
    if (kind == 3) {  // a piece of a inside random flanks
      const std::size_t from = below(a.size()), len = 1 + below(a.size() - from);
      b = text(below(max / 3 + 1), alphabet) + a.substr(from, len) +
          text(below(max / 3 + 1), alphabet);
    } else {
      b = mutate(a, static_cast<int>(1 + below(30)), alphabet, kind == 2);
    }
    if (b.size() > max) b.resize(max);
    return b;
  }

  // a with about `percent` % of its positions substituted, inserted before
  // or deleted (a third each); with long_gaps, now and then a gap of 8-87.
  std::string mutate(const std::string& a, int percent, int alphabet, bool long_gaps = false) {
    std::string b;
    const uint64_t rate = static_cast<uint64_t>(percent) * 30;  // per 3000
    for (std::size_t i = 0; i < a.size(); ++i) {
      const uint64_t u = below(3000);
      if (long_gaps && below(a.size()) == 0) {  // a long gap crossing lanes and segments
        if (below(2)) {
          b += text(8 + below(80), alphabet);
        } else {
          i += 8 + below(80);
          continue;
        }
      }
      if (u < rate / 3) continue;  // deletion
      if (u < 2 * rate / 3) {      // substitution
        b.push_back(letter(static_cast<int>(below(alphabet)), alphabet));
        continue;
      }
      if (u < rate) b.push_back(letter(static_cast<int>(below(alphabet)), alphabet));
      b.push_back(a[i]);
    }
    return b;
  }

  velmora_cpu::SWParams params() {
    velmora_cpu::SWParams p{range(1, 6), range(-6, -1), range(0, 8), range(0, 4)};
    switch (below(10)) {
      case 0:  // 0 <= go < ge
        p.gap_open = range(0, 4);
        p.gap_extend = p.gap_open + range(1, 4);
        break;
      case 1:  // zero gaps
        p.gap_open = 0;
        p.gap_extend = range(0, 1) ? 0 : range(0, 2);
        break;
      case 2:  // gap bonuses, including growth out of the zero border
        p.gap_open = range(-4, 2);
        p.gap_extend = range(-3, 1);
        break;
      case 3:  // positive mismatch, sometimes above match
        p.mismatch = range(0, 7);
        break;
      case 4:  // large magnitudes around the 16-bit bound
        p.match = range(50, 600);
        p.mismatch = range(-32768, 300);
        p.gap_open = range(0, 20000);
        p.gap_extend = range(0, 16000);
        break;
      case 5:  // 32-bit lanes: magnitudes near (n + m + 2) P = 2^29
        p.match = range(-1, 1) + (1 << 20);
        p.mismatch = -range(0, 1 << 20);
        p.gap_open = range(-(1 << 20), 1 << 20);
        p.gap_extend = range(-(1 << 19), 1 << 20);
        break;
      case 6: {  // values that wrap: INT32_MIN (R's NA), INT32_MAX, +-1e9
        static const int32_t extremes[] = {INT32_MIN, INT32_MAX, 1000000000, -1000000000,
                                           0, 1, -1, 3, INT32_MIN + 1, INT32_MAX - 1};
        int32_t* fields[] = {&p.match, &p.mismatch, &p.gap_open, &p.gap_extend};
        for (int32_t* f : fields) {
          if (below(2)) *f = extremes[below(10)];
        }
        break;
      }
      default:
        break;
    }
    return p;
  }

  SwInput next(std::size_t max_len = 200) {
    SwInput in;
    const int alphabet = below(6) == 0 ? 256 : 1 + static_cast<int>(below(4));
    in.a = text(length(max_len), alphabet);
    in.b = partner(in.a, max_len, alphabet);
    if (below(2)) std::swap(in.a, in.b);
    in.params = params();
    in.return_cigar = below(4) != 0;
    return in;
  }

 private:
  // Letters of small alphabets, or every byte value including 0 and >= 0x80.
  static char letter(int c, int alphabet) {
    return alphabet == 256 ? static_cast<char>(c) : static_cast<char>("ACGT"[c]);
  }

  std::mt19937_64 rng_;
};

}  // namespace velmora_test

#endif  // VELMORA_TESTS_SW_GEN_H
