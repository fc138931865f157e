#!/usr/bin/env bash
# Shows that the size query reads headers only: it times TavroImageResizer's size query
# against a full decode of the same files (`vips avg`, every pixel, on all cores with GNU
# parallel) on the benchmark tree built by make-tree.py.
#   bench/header-only.sh [BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/app/TavroImageResizer}
tree=bench/work/tree
[ -d "$tree" ] || /usr/bin/python3 bench/make-tree.py
hyperfine --warmup 1 --runs 5 --style basic \
    -n "size query (headers)" "$bin $tree/ > /dev/null" \
    -n "full decode, vips avg on all cores" \
    "find $tree -type f \\( -iname '*.jp*g' -o -iname '*.png' -o -iname '*.gif' -o -iname '*.tif*' -o -iname '*.bmp' \\) -print0 | parallel --will-cite -0 -j $(nproc) vips avg {} > /dev/null"
