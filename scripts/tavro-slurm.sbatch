#!/usr/bin/env bash
# One shard of a resize as a task of a Slurm job array: task K of N runs
# TavroImageResizer --shard K/N on the cores and memory Slurm gives the task (the program
# runs one worker a core it may use). The folders must be on storage every node shares.
#
#   sbatch --array=0-(N-1) [--cpus-per-task=C --mem=M] tavro-slurm.sbatch [--update] IMAGES/ SAVE/ PARAM
#
# Each task's output goes to tavro-<job>_<task>.out; the job's tasks end with the
# program's exit status, so `sacct -j <job>` shows which shards failed.
#SBATCH --job-name=tavro-resize
#SBATCH --output=tavro-%A_%a.out
#SBATCH --cpus-per-task=4
#SBATCH --mem-per-cpu=1G
set -euo pipefail

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    echo "tavro-slurm.sbatch: submit it as a job array: sbatch --array=0-(N-1) $0 ..." >&2
    exit 2
fi
# The array's task ids are 0 to N-1 or any other run of N numbers; the shard is the
# offset from the first.
index=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
exec TavroImageResizer --shard "$index/$SLURM_ARRAY_TASK_COUNT" "$@"
