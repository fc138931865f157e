#!/usr/bin/env bash
# The program defines no symbol of libgomp, libvips or GLib (it takes the place of none of
# their functions) nor does its imaging module export any, and its GIF copies, whose palette
# the OpenMP team size could change, and its WebP, AVIF and JPEG XL copies, whose encoders
# could thread, are the same bytes when it may run on one CPU as when it may run on all of
# them.
#
#   tests/app/library-symbols-test.sh PROGRAM SAMPLES_FOLDER
#
# Exits 77 (skipped) for the second part where taskset is missing or only one CPU is usable.
set -euo pipefail
program=$1 samples=$2

symbols() { nm -D --defined-only "$1" | awk 'NF == 3 { sub(/@.*/, "", $3); print $3 }' | sort -u; }

# The program loads none of them at start; its imaging module, which it opens beside its own
# file, loads them all.
status=0
module=$(dirname "$program")/../lib/tavroimageresizer/engine/libtavroimaging-vips.so
if ldd "$program" | grep -E 'libvips|libglib|libgobject|libgomp'; then
    echo "FAIL: the program loads libvips, GLib or libgomp at start" >&2
    status=1
fi
loaded=$(ldd "$module")
for pattern in 'libgomp\.so' 'libvips\.so' 'libglib-2\.0\.so' 'libgobject-2\.0\.so' 'libgio-2\.0\.so' \
    'libgmodule-2\.0\.so'; do
    library=$(awk -v p="$pattern" '$1 ~ p && !found++ { print $3 }' <<< "$loaded")
    if [ -z "$library" ]; then
        echo "FAIL: the program loads no library matching $pattern" >&2
        status=1
        continue
    fi
    for ours in "$program" "$module"; do
        both=$(comm -12 <(symbols "$ours") <(symbols "$library"))
        if [ -n "$both" ]; then
            echo "FAIL: $ours defines symbols of $library:" $both >&2
            status=1
        fi
    done
done
[ $status -eq 0 ] || exit $status

if ! command -v taskset > /dev/null || [ "$(nproc)" -lt 2 ]; then
    echo "skipped: the GIF copies on one CPU and on all need taskset and two CPUs"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
taskset -c "$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')" \
    "$program" "$samples/" "$work/one/" 50% > /dev/null 2>&1 || true
"$program" "$samples/" "$work/all/" 50% > /dev/null 2>&1 || true
gifs=$(cd "$work/all" && find . -name '*.gif' | sort)
if [ -z "$gifs" ]; then
    echo "FAIL: no GIF copy was written from $samples" >&2
    exit 1
fi
for gif in $gifs; do
    if ! cmp -s "$work/one/$gif" "$work/all/$gif"; then
        echo "FAIL: $gif differs between one CPU and all CPUs" >&2
        status=1
    fi
done
for format in webp avif jxl; do
    taskset -c "$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')" \
        "$program" --format $format "$samples/" "$work/one-$format/" 50% > /dev/null 2>&1 || true
    "$program" --format $format "$samples/" "$work/all-$format/" 50% > /dev/null 2>&1 || true
    copies=$(cd "$work/all-$format" && find . -name "*.$format" | sort)
    if [ -z "$copies" ]; then
        echo "FAIL: no $format copy was written from $samples" >&2
        status=1
    fi
    for copy in $copies; do
        if ! cmp -s "$work/one-$format/$copy" "$work/all-$format/$copy"; then
            echo "FAIL: $copy differs between one CPU and all CPUs" >&2
            status=1
        fi
    done
done
exit $status
