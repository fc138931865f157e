#!/usr/bin/env bash
# One shard of a resize as a task of a Slurm job array: task K runs
# TavroImageResizer --shard K/N on the cores and memory Slurm gives the task (the program
# runs one worker a core it may use). The folders must be on storage every node shares.
#
#   sbatch --array=0-(N-1) [--cpus-per-task=C --mem=M] tavro-slurm.sbatch [OPTIONS] N IMAGES/ SAVE/ PARAM
#
# OPTIONS are the program's --update, --fit, --fill, --shrink-only, --quality Q, --format F,
# --keep-metadata, --keep-location, --jobs J and --all-formats, passed on to every task as
# given.
#
# The memory is the submitter's to give (--mem or --mem-per-cpu); the program must be on
# the job's PATH (not with --export=NONE). Each task's output goes to
# tavro-<job>_<task>.out in the submit folder, and each task ends with the program's exit
# status (shown by `sacct -j <job>` where Slurm keeps accounting); resubmit the failed ones
# with --array=<their ids> and --update.
#SBATCH --job-name=tavro-resize
#SBATCH --output=tavro-%A_%a.out
#SBATCH --cpus-per-task=4
set -euo pipefail

passed=()
while [ $# -gt 0 ]; do
    case $1 in
    --update | --fit | --fill | --shrink-only | --keep-metadata | --keep-location | --all-formats)
        passed+=("$1"); shift ;;
    --quality | --format | --jobs) [ $# -ge 2 ] || break; passed+=("$1" "$2"); shift 2 ;;
    *) break ;;
    esac
done
if [ $# -ne 4 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=0-(N-1) tavro-slurm.sbatch [OPTIONS] N IMAGES/ SAVE/ PARAM" >&2
    exit 2
fi
exec TavroImageResizer --shard "$SLURM_ARRAY_TASK_ID/$1" "${passed[@]}" "$2" "$3" "$4"
