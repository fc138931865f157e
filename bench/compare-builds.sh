#!/usr/bin/env bash
# Checks that two builds of TavroImageResizer behave the same: runs the same commands
# (the size query and resizes with each form of the parameter) with both on samples/ and
# on the photo tree that make-tree.py builds, and compares the exit status, the standard
# output byte for byte and every file written, byte for byte. Both builds write to the
# same save folder in turn, so the paths they print are the same.
#
#   bench/compare-builds.sh OLD_BIN NEW_BIN
#
# Prints each command with "same" or "DIFFERENT" and the differences; exits 1 when any
# command differs.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: bench/compare-builds.sh OLD_BIN NEW_BIN" >&2
    exit 2
fi
bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
old=$(realpath "$1") new=$(realpath "$2")
for bin in "$old" "$new"; do
    [ -x "$bin" ] || { echo "compare-builds: $bin is not an executable" >&2; exit 2; }
done
/usr/bin/python3 "$bench/make-tree.py" > /dev/null

work=$bench/work/compare
rm -rf "$work"
mkdir -p "$work"
out=$work/out

differing=0 compared=0
compare() { # name, then the arguments after the binary ("OUT" stands for the save folder)
    local name=$1 build args=() status
    shift
    for arg in "$@"; do
        [ "$arg" = OUT ] && arg=$out/
        args+=("$arg")
    done
    for build in old new; do
        rm -rf "$out"
        status=0
        local bin=$old
        [ "$build" = new ] && bin=$new
        "$bin" "${args[@]}" > "$work/$name.$build.stdout" 2> /dev/null || status=$?
        echo "$status" > "$work/$name.$build.status"
        mkdir -p "$out"
        mv "$out" "$work/$name.$build.files"
    done
    compared=$((compared + 1))
    local report
    report=$(
        cd "$work"
        cmp -s "$name.old.status" "$name.new.status" ||
            echo "  exit status: $(cat "$name.old.status") -> $(cat "$name.new.status")"
        cmp -s "$name.old.stdout" "$name.new.stdout" ||
            diff -u --label old --label new "$name.old.stdout" "$name.new.stdout" | head -n 40 |
            sed 's/^/  /'
        diff -rq "$name.old.files" "$name.new.files" | head -n 40 | sed 's/^/  /' || true
    )
    if [ -z "$report" ]; then
        echo "same       $(basename "$new") ${args[*]} ($(wc -l < "$work/$name.new.stdout") lines," \
            "$(find "$work/$name.new.files" -type f | wc -l) files)"
    else
        differing=$((differing + 1))
        echo "DIFFERENT  $(basename "$new") ${args[*]}"
        printf '%s\n' "$report"
    fi
}

cd "$root"
photos=$bench/work/tree/
compare samples-sizes samples/
compare samples-percent samples/ OUT 50%
compare samples-width samples/ OUT '240,*'
compare samples-height samples/ OUT '*,50'
compare samples-both samples/ OUT 100,100
compare samples-enlarge samples/ OUT 250%
compare samples-bad-parameter samples/ OUT 0%
compare photos-sizes "$photos"
compare photos-percent "$photos" OUT 50%
compare photos-width "$photos" OUT '640,*'

echo "compare-builds: $compared commands, $differing differing (outputs kept in $work)"
[ "$differing" -eq 0 ]
