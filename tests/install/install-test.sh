#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what a user gets there: the program in
# bin/ (its usage, a size query and a resize of samples/), the manual page in
# share/man/man1/, which must render with man-db without a single warning, and the bash
# completion.
#   tests/install/install-test.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: install-test.sh CMAKE BUILD_DIR SOURCE_DIR" >&2; exit 2; }
cmake=$1
build=$2
source=$3

. "$(dirname "$0")/checks.sh" install
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    { show "$work/install.log"; echo "FAIL: cmake --install failed" >&2; exit 1; }
program=$prefix/bin/TavroImageResizer
page=$prefix/share/man/man1/TavroImageResizer.1
[ -x "$program" ] || { echo "FAIL: no executable $program" >&2; exit 1; }
[ -f "$page" ] || { echo "FAIL: no manual page $page" >&2; exit 1; }
completion=$prefix/share/bash-completion/completions/TavroImageResizer
bash -c 'source "$1" && complete -p TavroImageResizer' bash "$completion" > /dev/null 2>&1 ||
    fail "no bash completion for TavroImageResizer in $completion"
for script in bin/tavro-cluster lib/tavroimageresizer/tavro-slurm.sbatch; do
    [ -x "$prefix/$script" ] || fail "no executable $prefix/$script"
done
export LC_ALL=C.UTF-8

status=0
"$program" > "$work/usage.out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "the usage ended with status $status, not 2"
grep -q '^TavroImageResizer.exe Version 1.0' "$work/usage.out" ||
    { fail "the usage has no version line"; show "$work/usage.out"; }

# Both modes from the source root, so the installed binary sees the relative paths a user
# types.
cd "$source"
status=0
"$program" samples/ > "$work/query.out" 2> "$work/query.err" || status=$?
listed=$(grep -c "^ImageFile: 'samples/" "$work/query.out" || true)
if [ "$status" -ne 0 ] || [ "$listed" -eq 0 ] ||
    ! tail -n 1 "$work/query.out" |
    grep -qx "OK. Got imageSize $listed files in the folder 'samples/'."; then
    fail "the size query of samples/ ended with status $status after listing $listed images"
    show "$work/query.out"; show "$work/query.err"
fi

# samples/scans/fake.png is no image: the resize names it and ends with status 3.
status=0
"$program" samples/ "$work/out/" 50% > "$work/resize.out" 2> "$work/resize.err" || status=$?
written=$(find "$work/out" -type f 2> /dev/null | wc -l)
if [ "$status" -ne 3 ] || [ "$written" -ne "$listed" ] ||
    ! tail -n 1 "$work/resize.out" | grep -q "^OK. Resized $written files in the folder"; then
    fail "the resize of samples/ ended with status $status and wrote $written of $listed copies"
    show "$work/resize.out"; show "$work/resize.err"
fi

status=0
MANWIDTH=80 MANPAGER=cat PAGER=cat man -l --warnings "$page" > "$work/page.txt" \
    2> "$work/page.err" || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/page.err" ]; then
    fail "man -l --warnings ended with status $status and these messages:"
    show "$work/page.err"
fi
for heading in NAME SYNOPSIS DESCRIPTION "RESIZE PARAMETER" "FILES READ" "WHAT A COPY KEEPS" \
    "SAVE FOLDER" "EXIT STATUS"; do
    grep -qx "$heading" "$work/page.txt" || fail "the rendered page has no $heading section"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed into a fresh prefix: usage, size query ($listed images), resize and manual page ok"
