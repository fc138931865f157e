#!/usr/bin/env bash
# What the status line costs a run: the same run with --progress (the count of the tree
# first, then the line drawn as files are done) and with --no-progress, in turn, with
# hyperfine, standard output and standard error sent to /dev/null.
#   - work/tree-small/ (20,000 images, built by make-tree.py) resized at 50%;
#   - the same walk with a parameter of no known form, where every file fails at once: the
#     walk alone, against which the count weighs most.
#
#   bench/progress.sh [BINARY]
#
# BINARY (or TAVRO_BIN): the resizer, by default build/release/app/TavroImageResizer;
# RUNS: timed runs per command after one warmup run, 5 by default.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath -m "${1:-${TAVRO_BIN:-$(dirname "$bench")/build/release/app/TavroImageResizer}}")
runs=${RUNS:-5}
[ -x "$bin" ] || { echo "no binary $bin (scripts/demo.sh builds it)" >&2; exit 1; }
command -v hyperfine > /dev/null || { echo "no hyperfine (bench/install-peers.sh)" >&2; exit 1; }
tree=$bench/work/tree-small/
[ -d "$tree" ] || { echo "no $tree (bench/make-tree.py)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for param in 50% bad; do
    hyperfine --warmup 1 --runs "$runs" --style basic \
        --command-name "with --progress, $param" "$bin --progress $tree $work/a/ $param" \
        --command-name "with --no-progress, $param" "$bin --no-progress $tree $work/b/ $param" \
        --ignore-failure --output null
done
