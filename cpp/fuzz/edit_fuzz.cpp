// libFuzzer target: arbitrary bytes become (a, b, smax, return_cigar); every
// edit variant this CPU can run must return the reference's record, field by
// field. The literal kernel is the reference while its matrix stays small,
// the banded one beyond.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velmora_cpu.h"

namespace {

using velmora_cpu::EditResult;

void print_bytes(const char* label, const std::string& s) {
  std::fprintf(stderr, "%s (%zu bytes):", label, s.size());
  for (std::size_t k = 0; k < s.size() && k < 200; ++k) {
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(s[k]));
  }
  std::fprintf(stderr, "\n");
}

void print_record(const char* label, const EditResult& r) {
  std::fprintf(stderr, "%s: score %d resolved %d rescore_ok %d wellformed_ok %d ops %.200s\n",
               label, r.score, r.resolved, r.rescore_ok, r.wellformed_ok, r.cigar.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // Header: 2 bytes choose smax, 1 byte the flag, 2 bytes where a ends.
  const unsigned mode = data[0] >> 6;
  const unsigned value = (static_cast<unsigned>(data[0] & 0x3f) << 8) | data[1];
  const bool return_cigar = (data[2] & 1) != 0;
  const std::size_t body = size - 5;
  const std::size_t split = ((static_cast<std::size_t>(data[3]) << 8) | data[4]) % (body + 1);
  const std::string a(reinterpret_cast<const char*>(data + 5), split);
  const std::string b(reinterpret_cast<const char*>(data + 5 + split), body - split);

  const bool literal_fits = static_cast<uint64_t>(a.size() + 1) * (b.size() + 1) <= (uint64_t{1} << 22);
  auto reference = [&](int32_t s) {
    return literal_fits ? velmora_cpu::reference::align_edit(a, b, s, return_cigar)
                        : velmora_cpu::reference::align_edit_banded(a, b, s, return_cigar);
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
    default: {  // next to the distance: d - 1, d, d + 1
      const int32_t d = reference(511).score;
      smax = (d < 0 ? 511 : d) + static_cast<int32_t>(value % 3) - 1;
    }
  }

  const EditResult want = reference(smax);
  for (const velmora_cpu::EditVariant& v : velmora_cpu::edit_variants()) {
    if (!v.available()) continue;
    if (!literal_fits && std::string(v.name) == "reference") continue;
    const EditResult got = v.align(a, b, smax, return_cigar);
    if (got.score != want.score || got.resolved != want.resolved || got.cigar != want.cigar ||
        got.rescore_ok != want.rescore_ok || got.wellformed_ok != want.wellformed_ok) {
      std::fprintf(stderr, "variant %s differs, smax %d, return_cigar %d\n", v.name, smax,
                   return_cigar);
      print_bytes("a", a);
      print_bytes("b", b);
      print_record("want", want);
      print_record("got ", got);
      std::abort();
    }
  }
  return 0;
}
