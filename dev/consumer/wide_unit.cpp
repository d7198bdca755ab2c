// Built with -march=haswell: its copies of velmora's inline functions carry
// AVX2 code, and must not replace the default unit's on other CPUs.
#include "units.h"

velmora_cpu::EditResult edit_wide(const std::string& a, const std::string& b) {
  return velmora_cpu::align_edit(a, b, 10, true);
}
velmora_cpu::SWResult local_wide(const std::string& a, const std::string& b) {
  return velmora_cpu::align_sw(a, b, velmora_cpu::SWParams{2, -1, 3, 1}, true);
}
