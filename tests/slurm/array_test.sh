#!/usr/bin/env bash
# rsvp simulate's shards on a real Slurm cluster: a single-node cluster from
# Debian's slurm-wlm and munge, started in a temporary directory (its own
# munge key and munged, slurmctld and slurmd, a slurm.conf without cgroups),
# runs examples/simulate-array.sh, the job array script that docs/simulate.md
# shows, as `sbatch --array`; the parts merged as the docs say must be the
# unsharded batch, byte for byte. Skipped with a message where the daemons
# are not installed or cannot start here (not root, no munged).
set -euo pipefail
rsvp=$(realpath "$1")
source_dir=$(realpath "$2")
skip=77
script="$source_dir/examples/simulate-array.sh"
tasks=4
sessions=200

skipped() {
  echo "slurm test skipped: $*" >&2
  exit $skip
}
fail() {
  echo "slurm test: $*" >&2
  exit 1
}

# The docs show the script the test runs, as it is.
python3 - "$source_dir/docs/simulate.md" "$script" <<'PY' || fail "docs/simulate.md does not show $script as it is"
import sys
doc, script = (open(p).read() for p in sys.argv[1:])
sys.exit(0 if "```sh\n" + script + "```\n" in doc else 1)
PY

[ "$(id -u)" -eq 0 ] || skipped "it starts munged, slurmctld and slurmd, as root only"
for tool in munged slurmctld slurmd sbatch squeue scontrol; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null ||
    skipped "$tool is not installed (make test-deps installs slurm-wlm and munge)"
done
PATH=$PATH:/usr/sbin

work=$(mktemp -d "${TMPDIR:-/tmp}/rsvp-slurm.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# munge: a key of its own and a socket in the work directory.
mkdir -m 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" 2>"$work/munge/stderr" &
pids+=($!)

# Ports from this process's number, so that two runs at once do not meet.
port=$((20000 + ($$ % 5000) * 2))
mkdir "$work/state" "$work/spool" "$work/job"
cpus=$(nproc)
cat >"$work/slurm.conf" <<CONF
ClusterName=rsvptest
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
NodeName=rsvpnode NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=rsvp Nodes=rsvpnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -c -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N rsvpnode -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)

# The node is up when sinfo says it is idle; give up after 2 minutes.
for _ in $(seq 240); do
  state=$(sinfo -h -n rsvpnode -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
if [ "$state" != idle ]; then
  for log in munge/stderr munge/munged.log slurmctld.log slurmd.log slurmd.out; do
    [ -s "$work/$log" ] && tail -n 5 "$work/$log" >&2
  done
  skipped "the single-node cluster did not come up here (node state \"$state\"); logs above"
fi

cd "$work/job"
export RSVP=$rsvp TRIALS=$source_dir/examples/trials.txt SESSIONS=$sessions
job=$(sbatch --parsable --array="1-$tasks" --cpus-per-task=1 --time=00:05:00 \
  --output="$work/job/slurm-%A_%a.out" "$script") || fail "sbatch failed"
for _ in $(seq 600); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.5
done
[ -z "$(squeue -h -j "$job")" ] || fail "job $job has not ended after 5 minutes"
for i in $(seq "$tasks"); do
  part=$(printf 'part-%03d.csv' "$i")
  [ -s "$part" ] || fail "task $i wrote no $part: $(cat "$work/job/slurm-${job}_$i.out" 2>&1)"
done

# Merged as docs/simulate.md says, the parts are the whole batch.
cat part-*.csv >all.csv
"$rsvp" simulate "$TRIALS" --observer threshold=90 --sessions "$sessions" --seed 7 --jobs 2 \
  -o whole.csv 2>/dev/null
cmp all.csv whole.csv || fail "the merged parts differ from the unsharded batch"
echo "slurm test: job $job's $tasks shards merged are the whole batch of $sessions sessions"
