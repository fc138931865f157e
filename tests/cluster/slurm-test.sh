#!/usr/bin/env bash
# Runs tavro-slurm.sbatch as a job array on a one-node Slurm started here (munged,
# slurmctld and slurmd on loopback ports with a private key and configuration) and checks
# that the tasks together write one run's tree, with the options doc/CLUSTER.md shows, and
# their output files where it says; skipped where Slurm or munge is absent or cannot start.
#   tests/cluster/slurm-test.sh SOURCE_DIR PROGRAM
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: slurm-test.sh SOURCE_DIR PROGRAM" >&2; exit 2; }
source=$(realpath "$1")
program=$(realpath "$2")
skip() {
    echo "SKIP: $*; the Slurm job array was not tried"
    exit 77
}
for daemon in munged slurmctld slurmd; do
    command -v "$daemon" > /dev/null || [ -x "/usr/sbin/$daemon" ] ||
        skip "no $daemon (scripts/install-deps.sh installs slurm-wlm and munge)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root"

. "$source/tests/install/checks.sh" slurm
export PATH=$(dirname "$program"):/usr/sbin:$PATH TMPDIR=$work LC_ALL=C.UTF-8
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done; wait; rm -rf "$work"' EXIT
cd "$work"

mkdir -p munge slurm/state slurm/spool
chmod 711 munge
head -c 128 /dev/urandom > munge/key
chmod 600 munge/key
munged -F -f --socket="$work/munge/socket" --key-file="$work/munge/key" \
    --log-file="$work/munge/log" --pid-file="$work/munge/pid" --seed-file="$work/munge/seed" \
    > munge/out 2>&1 &
pids+=($!)
port=$((20000 + RANDOM % 40000))
export SLURM_CONF=$work/slurm/slurm.conf
cat > "$SLURM_CONF" << CONF
ClusterName=tavrotest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=tavronode NodeAddr=127.0.0.1 NodeHostname=$(hostname) CPUs=4 RealMemory=1000 State=UNKNOWN
PartitionName=tavro Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -i -f "$SLURM_CONF" > slurm/slurmctld.out 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N tavronode > slurm/slurmd.out 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ "$(sinfo -h -N -o %t 2> /dev/null)" != idle ] || break
    sleep 0.1
done
if [ "$(sinfo -h -N -o %t 2> /dev/null)" != idle ]; then
    for log in munge/out slurm/slurmctld.out slurm/slurmd.out; do show "$log"; done
    skip "the one-node Slurm did not come up"
fi

mkdir -p images/a
cp -r "$source/samples/." images/
"$program" images/ whole/ 50% > whole.out 2>&1 || true

# As doc/CLUSTER.md shows it: --mem beside the script's own directives, the program on the
# PATH the job inherits, one output file a task in the folder sbatch was run from.
mkdir job
status=0
(cd job && timeout 120 sbatch --wait --array=0-3 --cpus-per-task=1 --mem=200M \
    "$source/scripts/tavro-slurm.sbatch" 4 "$work/images/" "$work/out/" 50%) > sbatch.out 2>&1 ||
    status=$?
job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' sbatch.out)
if [ "$status" -ne 3 ] && [ "$status" -ne 0 ]; then
    fail "the job array ended with $status"
    show sbatch.out
    for out in job/*.out; do [ ! -f "$out" ] || show "$out"; done
fi
for task in 0 1 2 3; do
    [ -f "job/tavro-${job}_$task.out" ] || fail "no output file tavro-${job}_$task.out of task $task"
done
diff -r whole out > diff.out || { fail "the tasks' tree differs from one run's"; show diff.out; }

# The program's options reach every task: the tasks together make one run's tree with them.
"$program" --fill --shrink-only --quality 70 --format avif --keep-metadata --jobs 1 images/ \
    boxed-whole/ 20,20 > boxed.out 2>&1 ||
    true
status=0
(cd job && timeout 120 sbatch --wait --array=0-1 --cpus-per-task=1 --mem=200M \
    "$source/scripts/tavro-slurm.sbatch" --fill --shrink-only --quality 70 --format avif \
    --keep-metadata --jobs 1 \
    2 "$work/images/" "$work/boxed/" 20,20) > sbatch.out 2>&1 || status=$?
if [ "$status" -ne 3 ] && [ "$status" -ne 0 ]; then
    fail "the job array with options ended with $status"
    show sbatch.out
fi
diff -r boxed-whole boxed > diff.out ||
    { fail "the tasks' tree with options differs from one run's"; show diff.out; }
[ -n "$(find boxed -name '*.avif' -print -quit)" ] && [ -z "$(find boxed -name '*.png' -print -quit)" ] ||
    fail "the tasks did not write their copies in the format asked for"
if command -v getfattr > /dev/null; then
    getfattr --only-values -n user.tavro.source "$(find boxed -type f | head -n 1)" 2> /dev/null |
        grep -qx 'copy=fill,shrink-only,quality=70,format=avif,keep-metadata' ||
        fail "a task's copy does not record the options"
fi

# --all-formats reaches every task: .webp sources (PNG content) are copied as WebP.
mkdir -p formats/a
for i in 0 1 2 3; do
    cp "$source/samples/logo.png" "formats/a/img$i.webp"
done
"$program" --all-formats formats/ formats-whole/ 50% > formats.out 2>&1 || true
status=0
(cd job && timeout 120 sbatch --wait --array=0-1 --cpus-per-task=1 --mem=200M \
    "$source/scripts/tavro-slurm.sbatch" --all-formats 2 "$work/formats/" "$work/formats-out/" \
    50%) > sbatch.out 2>&1 || status=$?
[ "$status" -eq 0 ] || { fail "the job array with --all-formats ended with $status"; show sbatch.out; }
[ "$(find formats-out -name '*.webp' | wc -l)" -eq 4 ] || fail "the tasks did not copy every .webp source"
diff -r formats-whole formats-out > diff.out ||
    { fail "the tasks' tree with --all-formats differs from one run's"; show diff.out; }

# With --export=NONE the job's PATH has no program: every task ends with 127.
status=0
(cd job && timeout 120 sbatch --wait --export=NONE --array=0-1 --cpus-per-task=1 --mem=100M \
    "$source/scripts/tavro-slurm.sbatch" 2 "$work/images/" "$work/none/" 50%) > sbatch.out 2>&1 ||
    status=$?
[ "$status" -eq 127 ] || { fail "with --export=NONE the job array ended with $status, not 127"; show sbatch.out; }

[ "$failures" -eq 0 ] || exit 1
echo "tavro-slurm.sbatch: a 4-task array on a one-node Slurm wrote one run's tree"
