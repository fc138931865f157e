#!/usr/bin/env bash
# Runs one libFuzzer target: first over its kept regression inputs (every crash ever found
# stays there), then fuzzing for a bounded time from its seed corpus.
#   run-fuzzer.sh TARGET_BINARY FUZZ_SOURCE_DIR SECONDS [MORE_SEED_DIRS...]
# Seed folders are only read; new inputs go to a temporary folder. A picture may take up
# to 2 GiB of pixels by design, so the memory limit sits above that.
set -euo pipefail
binary=$1
source_dir=$2
seconds=$3
shift 3
name=$(basename "$binary")

regressions="$source_dir/regressions/$name"
if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$binary" -runs=0 "$regressions"/*
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-$name-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
seeds=("$work/corpus")
[ -d "$source_dir/seeds/$name" ] && seeds+=("$source_dir/seeds/$name")
for extra in "$@"; do
    [ -d "$extra" ] && seeds+=("$extra")
done
set +e
"$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${seeds[@]}" 2>&1 | tail -n 20
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
    echo "fuzzer $name failed; crashing inputs:"
    ls -l "$work/artifacts"
    cp "$work/artifacts/"* "${FUZZ_ARTIFACTS_DIR:-/tmp}/" 2>/dev/null || true
fi
exit "$status"
