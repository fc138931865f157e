#!/usr/bin/env bash
# Peak memory of a resize over a tree of pictures that must be decoded whole: progressive
# JPEGs (or, with --kind png, interlaced PNGs) of SIDE x SIDE pixels, made once with vips
# and copied under new names, resized to 10% with every core busy. Prints the maximum
# resident set size that /usr/bin/time reports, and the run's exit status.
#
#   bench/memory-budget.sh [--bin BINARY] [--files N] [--side PIXELS] [--kind jpeg|png]
#                          [--limit-mib MIB]
#
# --limit-mib runs the program in a memory control group of that size (version 1 or 2
# hierarchy; needs root), to see the budget follow the group's limit.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bin="${TAVRO_BIN:-$here/../build/release/app/TavroImageResizer}"
files=8
side=22000
kind=jpeg
limit_mib=""
while [ $# -gt 0 ]; do
    case "$1" in
    --bin) bin="$2"; shift 2 ;;
    --files) files="$2"; shift 2 ;;
    --side) side="$2"; shift 2 ;;
    --kind) kind="$2"; shift 2 ;;
    --limit-mib) limit_mib="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

case "$kind" in
jpeg) ending=jpg; options="interlace,Q=90" ;;
png) ending=png; options="interlace,compression=1" ;;
*) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
work="$here/work/tree-whole-$kind-$side"
if [ ! -f "$work/source.$ending" ]; then
    mkdir -p "$work"
    vips black "$work/black.v" "$side" "$side" --bands 3
    vips copy "$work/black.v" "$work/source.$ending[$options]"
    rm -f "$work/black.v"
fi
tree="$work/tree-$files"
if [ ! -d "$tree" ]; then
    mkdir -p "$tree"
    for i in $(seq 1 "$files"); do
        cp "$work/source.$ending" "$tree/picture$i.$ending"
    done
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

run=("$bin" "$tree/" "$out/" "10%")
if [ -n "$limit_mib" ]; then
    group=""
    if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
        group=/sys/fs/cgroup/tavro-bench-$$
        mkdir "$group"
        echo "$((limit_mib * 1024 * 1024))" > "$group/memory.max"
    else
        group=/sys/fs/cgroup/memory/tavro-bench-$$
        mkdir "$group"
        echo "$((limit_mib * 1024 * 1024))" > "$group/memory.limit_in_bytes"
    fi
    trap 'rm -rf "$out"; rmdir "$group" 2>/dev/null || true' EXIT
    run=(sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "${run[@]}")
fi

status=0
/usr/bin/time -v "${run[@]}" > "$out.log" 2> "$out.time" || status=$?
peak_kib="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out.time")"
wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out.time")"
copies="$(grep -c '^ResizedImageSize' "$out.log" || true)"
rm -f "$out.log" "$out.time"
printf '%s %s files of %sx%s, limit %s MiB: peak %s MiB, wall %s, %s copies, exit %s\n' \
    "$files" "$kind" "$side" "$side" "${limit_mib:-none}" "$((peak_kib / 1024))" "$wall" \
    "$copies" "$status"
