// SPDX-License-Identifier: MIT
// velmora's version. The same number as DESCRIPTION's Version field: CMake
// refuses to configure, and the C++ tests fail, when the two differ.
#ifndef VELMORA_CPU_VERSION_H
#define VELMORA_CPU_VERSION_H

#define VELMORA_VERSION_MAJOR 0
#define VELMORA_VERSION_MINOR 1
#define VELMORA_VERSION_PATCH 0
#define VELMORA_VERSION_STRING "0.1.0"

#endif  // VELMORA_CPU_VERSION_H
