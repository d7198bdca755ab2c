#!/usr/bin/env bash
# Compile time (g++ -O2, C++17, median of 3) of a unit that aligns two strings
# through velmora's header in each form, beside one that includes <iostream>:
#   header-only  the kernels compiled in the unit (velmora::core)
#   compiled     declarations only (velmora::compiled), plus the library's
#                own unit, compiled once per build
# and the header-only unit's cost split by the function it calls.
# Usage: compile-time.sh OUT_DIR (from the repository root).
set -euo pipefail
out=$1
cxx=${CXX:-g++}
mkdir -p "$out"
cat > "$out/user.cpp" <<'CPP'
#include <velmora/velmora_cpu.h>
#include <iostream>
int main() {
  std::cout << velmora_cpu::align_edit("ACGT", "AGT", 5, true).cigar
            << velmora_cpu::align_sw("ACGT", "AGT", velmora_cpu::SWParams{2, -1, 3, 1}, true).cigar
            << "\n";
}
CPP
printf '#include <iostream>\nint main() { std::cout << "ACGT\\n"; }\n' > "$out/iostream.cpp"
# The header-only unit's cost by function: each calls one of the two.
cat > "$out/edit.cpp" <<'CPP'
#include <velmora/velmora_cpu.h>
#include <iostream>
int main() { std::cout << velmora_cpu::align_edit("ACGT", "AGT", 5, true).cigar << "\n"; }
CPP
cat > "$out/local.cpp" <<'CPP'
#include <velmora/velmora_cpu.h>
#include <iostream>
int main() {
  std::cout << velmora_cpu::align_sw("ACGT", "AGT", velmora_cpu::SWParams{2, -1, 3, 1}, true).cigar
            << "\n";
}
CPP
mkdir -p "$out/include/velmora"
printf '#include "%s/src/velmora_cpu.h"\n' "$PWD" > "$out/include/velmora/velmora_cpu.h"

median() {  # label command...
  local label=$1 times=()
  shift
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    times+=("$(awk "BEGIN { print $end - $start }")")
  done
  printf '%-36s %6.2f s\n' "$label" "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)"
}
flags=(-std=c++17 -O2 -I"$out/include" -c)
echo "$cxx -O2, median of 3; load: $(cut -d' ' -f1-3 /proc/loadavg)"
median "unit with <iostream>" "$cxx" "${flags[@]}" "$out/iostream.cpp" -o "$out/iostream.o"
median "unit, header-only (velmora::core)" "$cxx" "${flags[@]}" "$out/user.cpp" -o "$out/core.o"
median "  of which align_edit alone" "$cxx" "${flags[@]}" "$out/edit.cpp" -o "$out/edit.o"
median "  of which align_sw alone" "$cxx" "${flags[@]}" "$out/local.cpp" -o "$out/local.o"
median "unit, compiled form" "$cxx" "${flags[@]}" -DVELMORA_SEPARATE_COMPILATION "$out/user.cpp" \
  -o "$out/user-compiled.o"
median "library unit (once per build)" "$cxx" "${flags[@]}" -DVELMORA_SEPARATE_COMPILATION \
  -Isrc cpp/library/velmora_cpu.cpp -o "$out/library.o"
