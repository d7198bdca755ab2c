#!/usr/bin/env bash
# R CMD check as CRAN runs it, offline, with CRAN's limit of two cores, under
# strace, which records every process the check starts and ends.
#   dev/check-cran.sh DIR TARBALL
# Fails on any ERROR or WARNING, on a NOTE other than the one that needs the
# network ("unable to verify current time"), and when one process of the
# check had more than two child processes alive at once (forked or socket
# workers of the tests, examples or vignette; a compiler driver and its
# stages count too). Threads are not counted.
set -euo pipefail
dir=$1
tarball=$2
pkg=${tarball%%_*}
cd "$dir"
trace=$pkg.strace

# No MAKEFLAGS from the caller: a parallel make would be more processes too.
# strace stops only at the traced calls (seccomp-bpf), so the check runs at
# nearly its usual speed.
status=0
env -u MAKEFLAGS _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_LIMIT_CORES_=TRUE \
  _R_CHECK_FORCE_SUGGESTS_=false \
  strace -f -q --seccomp-bpf -s 100 -e trace=clone,clone3,fork,vfork,execve -o "$trace" \
  R CMD check --as-cran --no-manual "$tarball" || status=$?

# For every process, the most children it had alive at once. A child is
# alive from the call that made it (a clone without CLONE_THREAD, fork or
# vfork) to its "+++ exited" or "+++ killed" line; execve lines name it.
max=$(awk '
  function made(p, c, thread) {
    if (thread) return
    parent[c] = p; alive[p]++
    if (alive[p] > best) { best = alive[p]; who = p; what = name[p] }
  }
  { p = $1 }
  / execve\(/ { if (match($0, /\[.*\]/)) name[p] = substr($0, RSTART, RLENGTH > 120 ? 120 : RLENGTH) }
  /<unfinished \.\.\.>$/ && /(clone|fork)/ { pending[p] = ($0 ~ /CLONE_THREAD/); next }
  /<\.\.\. (clone|clone3|fork|vfork) resumed>/ && / = [0-9]+$/ {
    made(p, $NF, pending[p]); delete pending[p]; next }
  /^[0-9]+ +(clone|clone3|fork|vfork)\(/ && / = [0-9]+$/ { made(p, $NF, $0 ~ /CLONE_THREAD/); next }
  /\+\+\+ (exited|killed)/ { if (p in parent) alive[parent[p]]--; next }
  END { printf "%d\t%s\t%s\n", best, who, what }' "$trace")
rm -f "$trace"

log=$pkg.Rcheck/00check.log
verdict=$(sed -n 's/^Status: //p' "$log")
echo
echo "R CMD check --as-cran exit status: $status; Status: ${verdict:-none}"
echo "processes (strace): most children alive at once under one process: ${max}"
fail=$status
[ -n "$verdict" ] || fail=1
if grep -qE 'ERROR|WARNING' <<<"$verdict"; then fail=1; fi
# Every NOTE but the clock one (it needs a time server).
notes=$(grep -oE '[0-9]+ NOTE' <<<"$verdict" | grep -oE '[0-9]+' || echo 0)
clock=$(grep -A1 'checking for future file timestamps \.\.\. NOTE' "$log" | grep -c 'unable to verify current time' || true)
if [ "$notes" -gt "$clock" ]; then
  echo "NOTEs other than the network-only one:" >&2
  grep -A4 'NOTE$' "$log" >&2
  fail=1
fi
if [ "${max%%$'\t'*}" -gt 2 ]; then
  echo "more than two processes at once under one process of the check" >&2
  fail=1
fi
exit "$fail"
