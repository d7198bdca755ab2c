#!/usr/bin/env bash
# Starts a one-node Slurm cluster on this machine (munged, slurmctld and
# slurmd on localhost, no accounting) for the tests that send work through
# a scheduler, or finds the one it started before. Needs root and Debian's
# slurm-wlm and munge. Prints the path of slurm.conf (to be exported as
# SLURM_CONF) once the node takes jobs; exits non-zero, saying why, when
# Slurm cannot start here. `slurm-start.sh stop` ends the daemons.
set -u
dir=${VELMORA_SLURM_DIR:-/tmp/velmora-slurm}
conf=$dir/slurm.conf
export SLURM_CONF=$conf

fail() { echo "slurm-start: $*" >&2; exit 1; }

if [ "${1:-}" = stop ]; then
  for f in "$dir"/slurmd.pid "$dir"/slurmctld.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null
  done
  exit 0
fi

[ "$(id -u)" = 0 ] || fail "needs root"
for tool in munged slurmctld slurmd sinfo sbatch scontrol; do
  command -v "$tool" > /dev/null || [ -x "/usr/sbin/$tool" ] || fail "no $tool"
done
export PATH=$PATH:/usr/sbin

up() { sinfo -h -o '%t' 2>/dev/null | grep -qE '^(idle|mix|alloc)'; }
if [ -f "$conf" ] && up; then echo "$conf"; exit 0; fi

# munge: one key (Debian's package makes it), one daemon, run as its user.
[ -f /etc/munge/munge.key ] || fail "no /etc/munge/munge.key"
if ! pgrep -x munged > /dev/null; then
  mkdir -p /run/munge /var/log/munge /var/lib/munge
  chown munge:munge /run/munge /var/log/munge /var/lib/munge 2>/dev/null
  runuser -u munge -- /usr/sbin/munged || fail "munged did not start"
fi

mkdir -p "$dir/state" "$dir/spool" "$dir/log"
node=$(hostname -s)
cpus=$(nproc)
mem=$(awk '/MemTotal/ { print int($2 / 1024) - 512 }' /proc/meminfo)
cat > "$conf" <<EOF
ClusterName=velmora
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=600
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF

pgrep -x slurmctld > /dev/null || /usr/sbin/slurmctld -f "$conf" || fail "slurmctld did not start"
pgrep -x slurmd > /dev/null || /usr/sbin/slurmd -f "$conf" -N "$node" || fail "slurmd did not start"
for _ in $(seq 1 60); do
  if up; then echo "$conf"; exit 0; fi
  sleep 0.5
done
fail "the node did not come up (logs in $dir/log)"
