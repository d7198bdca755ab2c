// SPDX-License-Identifier: MIT
// The compiled form of velmora's core (CMake target velmora::compiled): the
// one unit that compiles the kernels. Units that link the library include
// <velmora/velmora_cpu.h> with VELMORA_SEPARATE_COMPILATION defined and see
// only the declarations.
#ifndef VELMORA_SEPARATE_COMPILATION
#error "velmora's compiled form needs VELMORA_SEPARATE_COMPILATION (the velmora::compiled target defines it)"
#endif

#include "velmora_cpu.h"
#include "velmora_cpu/api.h"
