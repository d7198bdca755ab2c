#!/usr/bin/env bash
# Builds dev/consumer every way a C++ project may take velmora's core and runs
# each program natively and, on x86-64, under qemu as CPUs without AVX
# (Nehalem) and without SSE4.1 (Core 2); every output must be the expected one.
#   routes: add_subdirectory, FetchContent from an archive of the sources,
#           find_package after cmake --install, plain -I<prefix>/include, and
#           pkg-config --cflags velmora
#   compilers g++ and clang++ (clang++ skipped if missing), C++17 and C++20,
#   each route with both compilers and each compiler with both standards,
#   half of the builds with the main unit built with -fno-exceptions; by
#   the CMake routes also a shared library linking velmora::compiled, whose
#   dynamic symbols must name nothing of velmora but its public functions.
#   A unit built as C++14 must fail with the one error that names C++17.
# Usage: test.sh OUT_DIR VERSION JOBS (from the repository root).
set -euo pipefail
out=$(realpath -m "$1")
version=$2
jobs=${3:-2}
here=dev/consumer
strict=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)

rm -rf "$out"
mkdir -p "$out"
{ echo "velmora $version"; cat "$here/expected.txt"; } > "$out/expected.txt"

other=clang++
if ! command -v clang++ > /dev/null; then
  echo "consumer: clang++ not found, its builds use g++"
  other=g++
fi
qemu=()
if [ "$(uname -m)" = x86_64 ]; then
  if command -v qemu-x86_64 > /dev/null; then
    qemu=(Nehalem core2duo)
  else
    echo "consumer: qemu-x86_64 not found, runs on this CPU only"
  fi
fi

# The installed package: headers, CMake package and pkg-config file under
# share/ (header-only), the license; nothing under lib/.
cmake -S . -B "$out/core" -DCMAKE_INSTALL_PREFIX="$out/prefix" > "$out/core.log"
cmake --install "$out/core" >> "$out/core.log"
for f in include/velmora/velmora_cpu.h include/velmora/velmora_cpu/api.h \
  share/cmake/velmora/velmoraConfig.cmake share/cmake/velmora/velmoraConfigVersion.cmake \
  share/pkgconfig/velmora.pc share/doc/velmora/LICENSE.md; do
  [ -f "$out/prefix/$f" ] || { echo "consumer: $f not installed"; exit 1; }
done
if [ -e "$out/prefix/lib" ]; then echo "consumer: files installed under lib/"; exit 1; fi
cflags=$(PKG_CONFIG_PATH="$out/prefix/share/pkgconfig" pkg-config --cflags velmora | xargs)
[ "$(realpath "${cflags#-I}")" = "$(realpath "$out/prefix/include")" ] ||
  { echo "consumer: pkg-config --cflags velmora gave '$cflags'"; exit 1; }

# The sources FetchContent downloads: what a release archive would hold.
tar -czf "$out/velmora.tar.gz" --transform 's,^,velmora/,' \
  CMakeLists.txt DESCRIPTION LICENSE.md cmake src/velmora_cpu.h src/velmora_cpu cpp/library

# Below C++17: exactly one error, velmora's, with each compiler.
below_17() {  # compiler
  local log="$out/c++14-$1.log"
  printf '#include <velmora/velmora_cpu.h>\nint main() {}\n' > "$out/c++14.cpp"
  if "$1" -std=c++14 -I"$out/prefix/include" -c "$out/c++14.cpp" -o "$out/c++14.o" 2> "$log"; then
    echo "consumer: $1 -std=c++14 compiled the header"; exit 1
  fi
  if [ "$(grep -c 'error:' "$log")" != 1 ] || ! grep -q 'error:.*needs C++17' "$log"; then
    echo "consumer: $1 -std=c++14 gave other errors than velmora's one:"; cat "$log"; exit 1
  fi
}

# The velmora symbols a shared library linking velmora::compiled exports:
# the public functions only.
exports() {  # library
  local extra
  extra=$(nm -D --defined-only "$1" | c++filt | grep velmora |
    grep -Ev ' velmora_cpu::compiled::(align_edit|align_sw|edit_kernel_name|sw_kernel_name)\(' || true)
  if [ -n "$extra" ]; then echo "consumer: $1 exports internals:"; echo "$extra"; exit 1; fi
  nm -D --defined-only "$1" | c++filt | grep -q ' velmora_cpu::compiled::align_sw(' ||
    { echo "consumer: $1 does not export align_sw"; exit 1; }
}

programs=()
shared_programs=()
cmake_build() {  # route compiler standard exceptions(on/off)
  local dir="$out/$1-$2-c++$3-exceptions-$4" start=$SECONDS
  local no_exceptions=OFF
  [ "$4" = on ] || no_exceptions=ON
  local args=(-S "$here" -B "$dir" -DVELMORA_ROUTE="$1" -DCMAKE_CXX_COMPILER="$2"
              -DCMAKE_CXX_STANDARD="$3" -DCMAKE_CXX_STANDARD_REQUIRED=ON -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DCONSUMER_NO_EXCEPTIONS=$no_exceptions
              -DCMAKE_INSTALL_PREFIX="$dir/install")
  case $1 in
    subdirectory) args+=(-DVELMORA_SOURCE_DIR="$PWD") ;;
    fetchcontent) args+=(-DVELMORA_ARCHIVE="$out/velmora.tar.gz") ;;
    package) args+=(-DCMAKE_PREFIX_PATH="$out/prefix") ;;
  esac
  cmake "${args[@]}" > "$dir.log"
  cmake --build "$dir" -j "$jobs" >> "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  # A project that takes velmora in installs none of velmora's files.
  cmake --install "$dir" >> "$dir.log"
  if [ -e "$dir/install" ]; then echo "consumer: $1 installed velmora's files"; exit 1; fi
  programs+=("$dir/align_two" "$dir/align_two_compiled")
  shared_programs+=("$dir/shared_user")
  exports "$dir/libalign_shared.so"
  scan "$dir/CMakeFiles/align_two.dir/wide_unit.cpp.o" "$dir/CMakeFiles/align_two.dir/align_two.cpp.o"
  echo "consumer: ${dir#"$out/"} built in $((SECONDS - start)) s"
}

plain_build() {  # name compiler standard exceptions(on/off) include-flags...
  local dir="$out/$1-$2-c++$3-exceptions-$4" cxx=$2 std=-std=c++$3 main=() start=$SECONDS
  [ "$4" = on ] || main=(-fno-exceptions)
  shift 4
  mkdir -p "$dir"
  local flags=("$std" -O2 "${strict[@]}" "$@" -DCONSUMER_WIDE_UNIT)
  (
    cd "$dir"
    "$cxx" "${flags[@]}" -march=haswell -c "$OLDPWD/$here/wide_unit.cpp"
    "$cxx" "${flags[@]}" "${main[@]}" -c "$OLDPWD/$here/align_two.cpp"
    "$cxx" wide_unit.o align_two.o -o align_two
    # The compiled form by hand: the installed library source, once.
    "$cxx" "${flags[@]}" -DVELMORA_SEPARATE_COMPILATION -I"$out/prefix/include/velmora" \
      -c "$out/prefix/share/cmake/velmora/velmora_cpu.cpp" -o library.o
    "$cxx" "${flags[@]}" -DVELMORA_SEPARATE_COMPILATION -march=haswell \
      -c "$OLDPWD/$here/wide_unit.cpp" -o wide_unit-compiled.o
    "$cxx" "${flags[@]}" -DVELMORA_SEPARATE_COMPILATION "${main[@]}" \
      -c "$OLDPWD/$here/align_two.cpp" -o align_two-compiled.o
    "$cxx" wide_unit-compiled.o align_two-compiled.o library.o -o align_two_compiled
  ) > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  programs+=("$dir/align_two" "$dir/align_two_compiled")
  scan "$dir/wide_unit.o" "$dir/align_two.o"
  echo "consumer: ${dir#"$out/"} built in $((SECONDS - start)) s"
}

# No function the AVX2 unit may share with the default one at link time
# carries instructions beyond the baseline (dev/consumer/shared-code.sh).
scan() {
  if [ ${#qemu[@]} -gt 0 ] && command -v objdump > /dev/null; then
    bash "$here/shared-code.sh" "$1" "$2" || { echo "consumer: $1 shares wider code"; exit 1; }
  fi
}

# The same at -O0 and -Os (the builds above use -O2), where other functions
# stay out of line.
scan_levels() {  # compiler
  local level
  for level in -O0 -Os; do
    local dir="$out/levels-$1$level"
    mkdir -p "$dir"
    "$1" -std=c++17 "$level" -I"$out/prefix/include" -march=haswell -c "$here/wide_unit.cpp" \
      -o "$dir/wide_unit.o"
    "$1" -std=c++17 "$level" -I"$out/prefix/include" -DCONSUMER_WIDE_UNIT -c "$here/align_two.cpp" \
      -o "$dir/align_two.o"
    scan "$dir/wide_unit.o" "$dir/align_two.o"
  done
}

below_17 g++
below_17 "$other"
cmake_build subdirectory g++ 17 on
cmake_build subdirectory "$other" 20 off
cmake_build fetchcontent g++ 20 off
cmake_build fetchcontent "$other" 17 on
cmake_build package g++ 17 off
cmake_build package "$other" 20 on
plain_build plain g++ 20 on -I"$out/prefix/include"
plain_build pkg-config "$other" 17 off $cflags
if [ ${#qemu[@]} -gt 0 ]; then
  start=$SECONDS
  scan_levels g++ & scan_levels "$other" &
  wait %1 && wait %2
  echo "consumer: -O0 and -Os scanned in $((SECONDS - start)) s"
fi
start=$SECONDS

for program in "${programs[@]}"; do
  for cpu in native "${qemu[@]}"; do
    run=("$program")
    [ "$cpu" = native ] || run=(qemu-x86_64 -cpu "$cpu" "$program")
    "${run[@]}" > "$out/run.txt" || { echo "consumer: ${run[*]} failed"; exit 1; }
    diff "$out/expected.txt" "$out/run.txt" || { echo "consumer: ${run[*]}: other output"; exit 1; }
  done
done
for program in "${shared_programs[@]}"; do
  for cpu in native "${qemu[@]}"; do
    run=("$program")
    [ "$cpu" = native ] || run=(qemu-x86_64 -cpu "$cpu" "$program")
    [ "$("${run[@]}")" = "shared library: MMMIMMMMMDMMM" ] ||
      { echo "consumer: ${run[*]}: other output"; exit 1; }
  done
done
echo "consumer: runs took $((SECONDS - start)) s"
echo "consumer: ${#programs[@]} programs, 5 routes, g++ and $other, C++17 and C++20," \
  "each run on ${qemu[*]:+${qemu[*]} and }this CPU: expected output;" \
  "${#shared_programs[@]} shared libraries export velmora's public functions only;" \
  "C++14 gives velmora's one error"
