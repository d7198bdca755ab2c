#!/usr/bin/env bash
# Lists the functions that two object files may share at link time (weak
# symbols of both) whose code in the first, built for more instruction sets,
# uses instructions beyond x86-64's baseline (SSE2): a linker keeping that
# copy would run it on CPUs without them. Fails if there is any.
# Usage: shared-code.sh WIDE.o BASELINE.o
set -euo pipefail
wide=$1
baseline=$2
weak() { nm "$1" | awk '$2 == "W" || $2 == "V" || $2 == "u" {print $3}' | sort -u; }
# Functions of the wide object with VEX-encoded (AVX and later), BMI, or
# SSSE3/SSE4 instructions.
wider() {
  objdump -d --no-show-raw-insn "$1" | awk '
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
    name != "" && $0 ~ /\t(v[a-z0-9]+|shlx|sarx|shrx|andn|bzhi|pdep|pext|tzcnt|lzcnt|movbe|blsr|blsi|blsmsk|popcnt|pmaxs[bwd]|pmins[bwd]|pmaxu[wd]|pminu[wd]|pblend[a-z]*|ptest|pmovzx[a-z]*|pmovsx[a-z]*|pinsr[bdq]|pextr[bdq]|pcmpeqq|pmulld|pshufb|palignr|pabs[bwd]|pcmpgtq|blendv[a-z]*|packusdw) / { print name; name = "" }' |
    sort -u
}
found=$(comm -12 <(comm -12 <(weak "$wide") <(weak "$baseline")) <(wider "$wide"))
if [ -n "$found" ]; then
  echo "shared with wider code:"
  c++filt <<< "$found"
  exit 1
fi
