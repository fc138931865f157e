#!/usr/bin/env bash
# libvips is loaded only by a run that needs it: the size query of JPEG, PNG and BMP files
# runs without it and prints what the program prints; a resize loads it. The imaging module
# is taken only from beside the program: a copy of the program with none there, run with a
# module in the current folder and on the library path, fails each file that needs it with
# the loader's reason and writes no copy, while its size query still works.
#
#   tests/app/lazy-engine-test.sh PROGRAM MAPS_PROGRAM SAMPLES_FOLDER
#
# MAPS_PROGRAM is the program built with tests/support/MappedLibraries.cpp.
set -euo pipefail
program=$1 mapsProgram=$2 samples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

mkdir "$work/q"
cp "$samples/landscape.jpg" "$samples/logo.png" "$samples/scans/icon.bmp" "$work/q/"
TAVRO_TEST_MAPS=$work/maps "$mapsProgram" "$work/q/" > "$work/query.out"
"$program" "$work/q/" > "$work/expected.out"
cmp -s "$work/query.out" "$work/expected.out" || fail "the size query's lines differ"
if [ -s "$work/maps" ]; then
    fail "the size query of JPEG, PNG and BMP files loaded: $(tr '\n' ' ' < "$work/maps")"
fi
rm -f "$work/maps"
TAVRO_TEST_MAPS=$work/maps "$mapsProgram" "$work/q/" "$work/out/" 50% > /dev/null
grep -q libvips "$work/maps" || fail "a resize ran without libvips"

mkdir -p "$work/bin" "$work/plant"
cp "$program" "$work/bin/"
module=$(dirname "$program")/../lib/tavroimageresizer/engine/libtavroimaging-vips.so
cp "$module" "$work/plant/"
mkdir -p "$work/plant/lib/tavroimageresizer/engine"
cp "$module" "$work/plant/lib/tavroimageresizer/engine/"
moved=$work/bin/TavroImageResizer
set +e
(cd "$work/plant" && LD_LIBRARY_PATH=$work/plant "$moved" "$work/q/" "$work/copies/" 50%) \
    > /dev/null 2> "$work/err"
code=$?
set -e
[ $code -eq 3 ] || fail "a run without its module ended with status $code, not 3"
reason="the imaging library cannot be loaded: $work/bin/../lib/tavroimageresizer/engine/libtavroimaging-vips.so: cannot open shared object file: No such file or directory"
{
    for file in icon.bmp landscape.jpg logo.png; do
        echo "TavroImageResizer: $work/q/$file: $reason"
    done
    echo "TavroImageResizer: 3 of 3 images failed"
} > "$work/err.expected"
diff "$work/err.expected" "$work/err" >&2 || fail "a run without its module wrote other lines"
if [ -n "$(find "$work/copies" -type f 2> /dev/null)" ]; then
    fail "a run without its module wrote copies"
fi
(cd "$work/plant" && "$moved" "$work/q/") > "$work/moved.out"
cmp -s "$work/moved.out" "$work/expected.out" || fail "the size query needed the module"
exit $status
