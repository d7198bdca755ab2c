// libFuzzer target: arbitrary bytes become (a, b, parameters, return_cigar);
// every row of the local registry this CPU can run must return the literal
// kernel's record on the inputs it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/inputs.h"
#include "../tests/records.h"
#include "velmora_cpu.h"

namespace {

// Byte 0: bit 0 return_cigar, bits 1-2 how parameters are read, bits 3-5 the
// alphabet the sequence bytes are folded into (0 keeps all 256 values).
// Bytes 1-16: four little-endian int32 parameters. Byte 17: share of a in
// the rest, which holds a then b.
int32_t param(const uint8_t* p, int mode) {
  int32_t raw;
  std::memcpy(&raw, p, 4);
  static const int32_t extremes[] = {INT32_MIN, INT32_MAX, 1000000000, -1000000000,
                                     0,         1,         -1,         32767,
                                     -32768,    32766,     1 << 22,    -(1 << 22),
                                     2,         -3,        5,          INT32_MIN + 1};
  switch (mode) {
    case 0:
      return static_cast<int8_t>(raw) % 9;  // small: -8..8
    case 1:
      return extremes[raw & 15];
    case 2:
      return static_cast<int16_t>(raw);  // the 16-bit bound and just beyond
    default:
      return raw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 18) return 0;
  const bool return_cigar = data[0] & 1;
  const int mode = (data[0] >> 1) & 3;
  const int fold = (data[0] >> 3) & 7;  // 0: bytes as they are; k: k letters
  const velmora_cpu::SWParams params{param(data + 1, mode), param(data + 5, mode),
                                     param(data + 9, mode), param(data + 13, mode)};
  const std::size_t rest = size - 18;
  const std::size_t na = rest * data[17] / 255;
  std::string a(reinterpret_cast<const char*>(data + 18), na);
  std::string b(reinterpret_cast<const char*>(data + 18 + na), rest - na);
  if (fold != 0) {
    for (std::string* s : {&a, &b}) {
      for (char& c : *s) c = static_cast<char>('A' + static_cast<unsigned char>(c) % fold);
    }
  }
  const velmora_test::SWInput in{a, b, params, return_cigar};
  const velmora_cpu::SWResult want = velmora_test::reference(in);
  for (const velmora_cpu::detail::SWVariant& row : velmora_test::sw_rows()) {
    const std::string diff = velmora_test::difference(row, in, want);
    if (!diff.empty()) {
      std::fprintf(stderr, "%s\n", diff.c_str());
      std::abort();
    }
  }
  return 0;
}
