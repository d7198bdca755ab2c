// The program's other unit, including velmora's header under its own
// compiler flags, and the comparison of records.
#ifndef VELMORA_CONSUMER_UNITS_H
#define VELMORA_CONSUMER_UNITS_H

#include <velmora/velmora_cpu.h>

#include <string>

// wide_unit.cpp, built with -march=haswell (x86-64 only).
velmora_cpu::EditResult edit_wide(const std::string& a, const std::string& b);
velmora_cpu::SWResult local_wide(const std::string& a, const std::string& b);

inline bool same_edit(const velmora_cpu::EditResult& x, const velmora_cpu::EditResult& y) {
  return x.score == y.score && x.resolved == y.resolved && x.cigar == y.cigar &&
         x.rescore_ok == y.rescore_ok && x.wellformed_ok == y.wellformed_ok;
}
inline bool same_local(const velmora_cpu::SWResult& x, const velmora_cpu::SWResult& y) {
  return x.score == y.score && x.resolved == y.resolved && x.cigar == y.cigar &&
         x.start_i == y.start_i && x.start_j == y.start_j && x.end_i == y.end_i &&
         x.end_j == y.end_j && x.rescore_ok == y.rescore_ok &&
         x.wellformed_ok == y.wellformed_ok && x.too_large == y.too_large;
}

#endif  // VELMORA_CONSUMER_UNITS_H
