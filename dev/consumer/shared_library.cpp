// A shared library that links velmora's compiled form: it must link (the
// form is position-independent) and export its own function and velmora's
// public ones only (test.sh reads its dynamic symbols).
#include "shared_library.h"

#include <velmora/velmora_cpu.h>

#include <string>

std::string local_report(const std::string& a, const std::string& b) {
  const velmora_cpu::SWParams p{2, -1, 3, 1};
  const velmora_cpu::SWResult s = velmora_cpu::align_sw(a, b, p, true);
  // The kernel's name depends on the CPU: checked, not printed.
  const std::string kernel = velmora_cpu::sw_kernel_name(a, b, p);
  return kernel.empty() ? "no kernel name" : s.cigar;
}
