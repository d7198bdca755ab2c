// libFuzzer target: arbitrary bytes become (a, b, smax, return_cigar); every
// row of the edit registry this CPU can run must return the reference's
// record, field by field. The literal kernel is the reference while its matrix stays small,
// the banded one beyond.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/inputs.h"
#include "../tests/records.h"
#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;

// b from a and an edit script: each pair (x, y) copies y bytes of a, then
// substitutes (x % 4 == 0), inserts (1) or deletes (2) one byte; new bytes
// come from a itself, so that small alphabets and ties stay common.
std::string derive(const std::string& a, const uint8_t* script, std::size_t len) {
  std::string b;
  std::size_t p = 0;
  auto fresh = [&](uint8_t x) { return a.empty() ? static_cast<char>(x) : a[(x >> 2) % a.size()]; };
  for (std::size_t k = 0; k + 1 < len; k += 2) {
    const uint8_t x = script[k];
    const std::size_t run = std::min<std::size_t>(script[k + 1], a.size() - p);
    b.append(a, p, run);
    p += run;
    switch (x & 3) {
      case 0:
        if (p < a.size()) ++p;
        b.push_back(fresh(x));
        break;
      case 1: b.push_back(fresh(x)); break;
      case 2: if (p < a.size()) ++p; break;
      default: break;
    }
  }
  b.append(a, p, std::string::npos);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // Header: 2 bytes choose smax, 1 byte the flags, 2 bytes where a ends.
  // Flags: bit 0 return_cigar; bit 1 derive b from a by the edit script in
  // the bytes after a (else b is those bytes); bits 2-3 repeat a 1, 1, 4 or
  // 32 times first (long periodic inputs), up to 8192 bytes.
  const unsigned mode = data[0] >> 6;
  const unsigned value = (static_cast<unsigned>(data[0] & 0x3f) << 8) | data[1];
  const bool return_cigar = (data[2] & 1) != 0;
  const bool derived = (data[2] & 2) != 0;
  static const int repeats[] = {1, 1, 4, 32};
  const int repeat = repeats[(data[2] >> 2) & 3];
  const std::size_t body = size - 5;
  const std::size_t split = ((static_cast<std::size_t>(data[3]) << 8) | data[4]) % (body + 1);
  const std::string unit(reinterpret_cast<const char*>(data + 5), split);
  std::string a;
  for (int r = 0; r < repeat && a.size() + unit.size() <= 8192; ++r) a += unit;
  const std::string b = derived ? derive(a, data + 5 + split, body - split)
                                : std::string(reinterpret_cast<const char*>(data + 5 + split), body - split);

  const bool literal_fits = static_cast<uint64_t>(a.size() + 1) * (b.size() + 1) <= (uint64_t{1} << 16);
  auto reference = [&](int32_t s) {
    return literal_fits ? velmora_cpu::detail::reference::align_edit(a, b, s, return_cigar)
                        : velmora_cpu::detail::reference::align_edit_banded(a, b, s, return_cigar);
  };
  int32_t smax;
  switch (mode) {
    case 0: smax = static_cast<int32_t>(value % 512); break;
    case 1: smax = static_cast<int32_t>(value % 16); break;
    case 2: {  // out of range, or at its edges
      static const int32_t edges[] = {-1, 0, 511, 512, INT32_MIN, INT32_MAX, -512, 1 << 16};
      smax = edges[value % 8];
      break;
    }
    default: {  // next to the distance: d - 1, d, d + 1 (a wrong d shows up below)
      const int32_t d = velmora_cpu::align_edit(a, b, 511, false).score;
      smax = (d < 0 ? 511 : d) + static_cast<int32_t>(value % 3) - 1;
    }
  }

  const velmora_test::EditInput in{a, b, smax, return_cigar};
  const EditResult want = reference(smax);
  for (const velmora_cpu::detail::EditVariant& row : velmora_test::edit_rows()) {
    if (!literal_fits && velmora_test::is_reference(row)) continue;
    const std::string diff = velmora_test::difference(row, in, want);
    if (!diff.empty()) {
      std::fprintf(stderr, "%s\n", diff.c_str());
      std::abort();
    }
  }
  return 0;
}
