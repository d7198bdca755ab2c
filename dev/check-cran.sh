#!/usr/bin/env bash
# R CMD check as CRAN runs it, offline, with CRAN's limit of two cores, while
# ps watches the processes the check starts.
#   dev/check-cran.sh DIR TARBALL
# Fails on any ERROR or WARNING, on a NOTE other than the one that needs the
# network ("unable to verify current time"), and when one process of the
# check had more than two child processes alive at once (forked or socket
# workers of the tests, examples or vignette). ps is sampled every 0.05 s, so
# a child that lives shorter than that can be missed; the workers of the
# tests and vignette each live for a whole chunked call.
set -euo pipefail
dir=$1
tarball=$2
pkg=${tarball%%_*}
cd "$dir"
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT

# No MAKEFLAGS from the caller: a parallel make would be more processes too.
env -u MAKEFLAGS _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_LIMIT_CORES_=TRUE \
  _R_CHECK_FORCE_SUGGESTS_=false R CMD check --as-cran --no-manual "$tarball" &
check=$!

# One line a sample: for the process with the most children alive, their
# number, its pid and command line.
while kill -0 "$check" 2>/dev/null; do
  ps -e -o pid=,ppid=,args= | awk -v root="$check" '
    { pid[NR] = $1; ppid[NR] = $2; line = $0; sub(/^ *[0-9]+ +[0-9]+ +/, "", line)
      cmd[$1] = substr(line, 1, 100); parent[$1] = $2 }
    END {
      # the check and everything below it
      inside[root] = 1
      for (changed = 1; changed; ) {
        changed = 0
        for (i = 1; i <= NR; i++)
          if (!(pid[i] in inside) && (ppid[i] in inside)) { inside[pid[i]] = 1; changed = 1 }
      }
      best = 0
      for (i = 1; i <= NR; i++)
        if ((pid[i] in inside) && pid[i] != root) n[ppid[i]]++
      for (p in n) if (n[p] > best) { best = n[p]; who = p }
      if (best) print best "\t" who "\t" cmd[who]
    }' >> "$samples" || true
  sleep 0.05
done
status=0
wait "$check" || status=$?

log=$pkg.Rcheck/00check.log
echo
echo "R CMD check --as-cran exit status: $status; $(grep '^Status:' "$log" || echo 'no status line')"
max=$(awk -F'\t' '$1 > best { best = $1; line = $0 } END { print line }' "$samples")
echo "processes: $(wc -l < "$samples") samples; most children of one process at once: ${max:-none}"
fail=$status
if grep -q '^\* .* \.\.\. *\(ERROR\|WARNING\)' "$log"; then fail=1; fi
# Every NOTE but the clock one (it needs a time server).
notes=$(grep -c '\.\.\. *NOTE' "$log" || true)
clock=$(grep -A1 'checking for future file timestamps \.\.\. NOTE' "$log" | grep -c 'unable to verify current time' || true)
if [ "$notes" -gt "$clock" ]; then
  echo "NOTEs other than the network-only one:" >&2
  grep -A4 '\.\.\. *NOTE' "$log" >&2
  fail=1
fi
if [ -n "$max" ] && [ "${max%%$'\t'*}" -gt 2 ]; then
  echo "more than two processes at once under one process of the check" >&2
  fail=1
fi
exit "$fail"
