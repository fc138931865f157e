#!/usr/bin/env bash
# Times shards and --update re-runs on work/tree-many/ (2,000 images in 40 folders, built by
# make-tree.py), with hyperfine:
#   - one plain run (the full run every ratio is taken against);
#   - the same resize as N = 1, 2, 4 and 8 shards on this machine through tavro-cluster,
#     each shard on its own share of the cores;
#   - an --update re-run after touching 1% of the sources (20 files), over a save tree that
#     a plain run has just written.
# Prints a Markdown table and writes it to bench/results/shards.md.
#
#   bench/shards.sh [--bin PATH] [--runs N]
#
# --bin (or TAVRO_BIN): the resizer binary, by default build/release/app/TavroImageResizer.
# --runs (or RUNS): timed runs per command after one warmup run, 3 by default.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
bin=${TAVRO_BIN:-$root/build/release/app/TavroImageResizer}
runs=${RUNS:-3}
while [ $# -gt 0 ]; do
    case $1 in
    --bin) bin=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/shards.sh [--bin PATH] [--runs N]" >&2; exit 2 ;;
    esac
done
case $bin in /*) ;; *) bin=$PWD/$bin ;; esac
[ -x "$bin" ] || { echo "no binary $bin (scripts/demo.sh builds it)" >&2; exit 1; }
for tool in hyperfine parallel; do
    command -v "$tool" > /dev/null || { echo "$tool is needed (bench/install-peers.sh)" >&2; exit 1; }
done

python=/usr/bin/python3
"$python" "$bench/make-tree.py"
tree=$bench/work/tree-many/
work=$bench/work/shards
rm -rf "$work"
mkdir -p "$work"
out=$work/out/
# tavro-cluster runs the TavroImageResizer found on PATH.
mkdir -p "$work/bin"
ln -sf "$bin" "$work/bin/TavroImageResizer"
export PATH=$work/bin:$PATH
cluster=$root/scripts/tavro-cluster

# 1% of the sources, every hundredth in listing order.
find "$tree" -type f | LC_ALL=C sort | awk 'NR % 100 == 0' > "$work/touched"
[ "$(wc -l < "$work/touched")" -eq 20 ] || { echo "tree-many/ is not 2,000 files" >&2; exit 1; }

commands=(-n "full run" "TavroImageResizer $tree $out 50%")
for n in 1 2 4 8; do
    commands+=(-n "$n shards" "$cluster --results $work/results $n $tree $out 50%")
done
hyperfine --style basic --warmup 1 --runs "$runs" --prepare "rm -rf $out" \
    --export-json "$work/shards.json" "${commands[@]}"
hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "rm -rf $out && TavroImageResizer $tree $out 50% > /dev/null &&
               xargs -d '\n' touch < $work/touched" \
    --export-json "$work/update.json" \
    -n "update after touching 1%" "TavroImageResizer --update $tree $out 50%"

# The re-run redoes exactly the touched files.
xargs -d '\n' touch < "$work/touched"
redone=$(TavroImageResizer --update "$tree" "$out" 50% | grep -c '^ResizedImageSize' || true)
[ "$redone" -eq 20 ] || { echo "--update redid $redone files, not the 20 touched" >&2; exit 1; }

"$python" - "$work/shards.json" "$work/update.json" "$(nproc)" > "$bench/results/shards.md" << 'EOF'
import json
import sys

results = json.load(open(sys.argv[1]))["results"] + json.load(open(sys.argv[2]))["results"]
full = results[0]["mean"]
print(f"2,000 images (tree-many, 0.1 to 0.6 MP) resized to 50% on {sys.argv[3]} cores;")
print("wall time, mean and standard deviation over the timed runs.\n")
print("| run | wall time (s) | ratio to the full run |")
print("| --- | --- | --- |")
for result in results:
    name = result["command"]
    print(f"| {name} | {result['mean']:.2f} ± {result['stddev'] or 0:.2f} | {result['mean'] / full:.2f} |")
EOF
cat "$bench/results/shards.md"
