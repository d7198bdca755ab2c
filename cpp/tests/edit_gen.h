// Random and adversarial inputs for the edit kernels, shared by the
// differential tests, the fuzz target's seeds and the benchmark.
#ifndef VELMORA_TESTS_EDIT_GEN_H
#define VELMORA_TESTS_EDIT_GEN_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velmora_test {

using Rng = std::mt19937_64;

inline std::size_t uniform(Rng& rng, std::size_t lo, std::size_t hi) {  // [lo, hi]
  return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// A few byte values to draw from: DNA letters, or bytes that include 0 and
// values >= 0x80, which must compare as ordinary unsigned symbols.
inline std::string random_alphabet(Rng& rng) {
  switch (uniform(rng, 0, 3)) {
    case 0:
      return std::string("ACGT").substr(0, uniform(rng, 1, 4));
    case 1: {
      std::string s;
      for (std::size_t k = uniform(rng, 1, 4); k > 0; --k) s.push_back(static_cast<char>(uniform(rng, 0, 255)));
      return s;
    }
    case 2:
      return std::string("\x00\x80\xff\x7f", 4).substr(0, uniform(rng, 2, 4));
    default: {
      std::string s(256, '\0');
      for (int c = 0; c < 256; ++c) s[c] = static_cast<char>(c);
      return s;
    }
  }
}

inline std::string random_string(Rng& rng, const std::string& alphabet, std::size_t len) {
  std::string s(len, '\0');
  for (char& c : s) c = alphabet[uniform(rng, 0, alphabet.size() - 1)];
  return s;
}

// Long runs of one letter, or a short motif repeated: the inputs with the
// most ties between equally good alignments.
inline std::string structured_string(Rng& rng, const std::string& alphabet, std::size_t len) {
  std::string s;
  if (uniform(rng, 0, 1) == 0) {
    while (s.size() < len) s.append(uniform(rng, 1, 40), alphabet[uniform(rng, 0, alphabet.size() - 1)]);
  } else {
    const std::string motif = random_string(rng, alphabet, uniform(rng, 1, 5));
    while (s.size() < len) s += motif;
  }
  s.resize(len);
  return s;
}

// Applies about rate * |a| edits: substitutions, insertions and deletions in
// equal shares, at random places.
inline std::string mutate(Rng& rng, const std::string& a, double rate, const std::string& alphabet) {
  std::string b;
  b.reserve(a.size() + a.size() / 8 + 8);
  std::bernoulli_distribution edit(rate);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!edit(rng)) {
      b.push_back(a[i]);
      continue;
    }
    const char fresh = alphabet[uniform(rng, 0, alphabet.size() - 1)];
    switch (uniform(rng, 0, 2)) {
      case 0: b.push_back(fresh); break;                          // substitution
      case 1: b.push_back(fresh); b.push_back(a[i]); break;       // insertion
      default: break;                                             // deletion
    }
  }
  return b;
}

// Exactly `edits` edits at distinct random places (cheap for long strings).
inline std::string mutate_count(Rng& rng, std::string a, std::size_t edits, const std::string& alphabet) {
  for (std::size_t e = 0; e < edits && !a.empty(); ++e) {
    const std::size_t at = uniform(rng, 0, a.size() - 1);
    const char fresh = alphabet[uniform(rng, 0, alphabet.size() - 1)];
    switch (uniform(rng, 0, 2)) {
      case 0: a[at] = fresh; break;
      case 1: a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), fresh); break;
      default: a.erase(a.begin() + static_cast<std::ptrdiff_t>(at)); break;
    }
  }
  return a;
}

struct EditInput {
  std::string a, b;
  int32_t smax;
  bool return_cigar;
};

// One random pair. smax is drawn later, from the true distance when known.
inline EditInput random_pair(Rng& rng) {
  const std::string alphabet = random_alphabet(rng);
  std::size_t n;
  switch (uniform(rng, 0, 9)) {
    case 0: case 1: case 2: n = uniform(rng, 0, 20); break;
    case 3: case 4: case 5: case 6: n = uniform(rng, 0, 150); break;
    case 7: case 8: n = uniform(rng, 0, 450); break;
    default: {  // multiples of the vector and word widths, plus or minus one
      const std::size_t w = std::size_t{8} << uniform(rng, 0, 3);
      n = w * uniform(rng, 1, 6) + uniform(rng, 0, 2) - 1;
    }
  }
  EditInput in;
  in.a = uniform(rng, 0, 2) == 0 ? structured_string(rng, alphabet, n) : random_string(rng, alphabet, n);
  switch (uniform(rng, 0, 5)) {
    case 0:  // unrelated
      in.b = random_string(rng, alphabet, uniform(rng, 0, n + 10));
      break;
    case 1: {  // a cut or extended at one end: |n - m| near a chosen smax
      in.b = in.a;
      const std::size_t cut = uniform(rng, 0, std::min<std::size_t>(n, 40));
      if (uniform(rng, 0, 1)) in.b.erase(uniform(rng, 0, 1) ? 0 : n - cut, cut);
      else in.b.insert(uniform(rng, 0, 1) ? 0 : n, random_string(rng, alphabet, cut));
      break;
    }
    default:
      in.b = mutate(rng, in.a, std::uniform_real_distribution<double>(0, 0.3)(rng), alphabet);
  }
  if (uniform(rng, 0, 1)) std::swap(in.a, in.b);
  in.return_cigar = uniform(rng, 0, 9) != 0;
  return in;
}

// An smax around the distance d (d < 0: unknown or above 511), or a plain draw.
inline int32_t pick_smax(Rng& rng, int32_t d, std::size_t n, std::size_t m) {
  const int32_t gap = static_cast<int32_t>(n > m ? n - m : m - n);
  switch (uniform(rng, 0, 7)) {
    case 0: case 1: case 2:
      if (d >= 0) return d + static_cast<int32_t>(uniform(rng, 0, 2)) - 1;  // d - 1, d, d + 1
      return 511;
    case 3: return gap + static_cast<int32_t>(uniform(rng, 0, 2)) - 1;     // |n - m| - 1 ..+1
    case 4: return static_cast<int32_t>(uniform(rng, 0, 7));
    case 5: return static_cast<int32_t>(uniform(rng, 0, 39));
    case 6: return static_cast<int32_t>(uniform(rng, 0, 511));
    default: return uniform(rng, 0, 1) ? 0 : 511;
  }
}

}  // namespace velmora_test

#endif  // VELMORA_TESTS_EDIT_GEN_H
