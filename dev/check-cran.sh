#!/usr/bin/env bash
# R CMD check as CRAN runs it, offline, with CRAN's limit of two cores, under
# strace, which records every process the check starts and ends.
#   dev/check-cran.sh DIR TARBALL
# Fails on any ERROR or WARNING, on a NOTE other than the one that needs the
# network ("unable to verify current time"), and when more than two R
# processes were at work at once (forked or socket workers of the tests,
# examples or vignette, counted from the trace; an R process waiting for R
# processes below it is not at work). Threads and other programs are not
# counted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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

# The most R processes at work at once (dev/count-processes.R): a check
# process or test runner that waits for R processes below it does not count.
max=$(Rscript "$here/count-processes.R" "$trace")

log=$pkg.Rcheck/00check.log
verdict=$(sed -n 's/^Status: //p' "$log")
echo
echo "R CMD check --as-cran exit status: $status; Status: ${verdict:-none}"
echo "processes (strace): most R processes at work at once: ${max}"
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
  echo "more than two R processes at work at once (trace: $dir/$trace)" >&2
  fail=1
else
  rm -f "$trace"
fi
exit "$fail"
