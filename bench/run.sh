#!/usr/bin/env bash
# Times TavroImageResizer side by side with the tools a user would pick instead, on the
# tree that make-tree.py builds: resizing to 50% and the size query, with hyperfine.
# Prints the Markdown tables, writes them to bench/results/latest.md and puts them into
# the project's README.md.
#
#   bench/run.sh [--bin PATH] [--runs N] [--no-install]
#
# --bin (or TAVRO_BIN): the resizer binary, by default build/release/app/TavroImageResizer
#     as scripts/demo.sh builds it. Where it is missing, or a mode of it fails, writes
#     nothing or prints no size on the tree, its rows stay empty and the peers are still
#     measured.
# --runs (or RUNS): timed runs per command after one warmup run, 3 by default.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
bin=${TAVRO_BIN:-$root/build/release/app/TavroImageResizer}
runs=${RUNS:-3}
install=yes
while [ $# -gt 0 ]; do
    case "$1" in
    --bin) bin=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-install) install=no; shift ;;
    *) echo "usage: bench/run.sh [--bin PATH] [--runs N] [--no-install]" >&2; exit 2 ;;
    esac
done
case "$bin" in /*) ;; *) bin=$PWD/$bin ;; esac

[ "$install" = yes ] && "$bench/install-peers.sh"
python=/usr/bin/python3
"$python" "$bench/make-tree.py"

work=$bench/work
tree=$work/tree/
out=$work/out
logs=$work/logs
rm -rf "$logs" "$out"
mkdir -p "$logs" "$bench/results"

q() { printf '%q' "$1"; }
count_files() { find "$1" -type f 2> /dev/null | wc -l; }

load=$(cut -d' ' -f1-3 /proc/loadavg)
notes=()
ours_resize=no
ours_sizes=no
# A first run of each of our modes decides whether it is measured: one that writes or
# prints nothing, or fails, would stop hyperfine or measure nothing.
if [ -x "$bin" ]; then
    status=0
    "$bin" "$tree" "$out/" 50% > "$logs/ours-resize.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        notes+=("Our resize mode exited with status $status on the tree, so its rows are empty.")
    elif [ "$(count_files "$out")" -eq 0 ]; then
        notes+=("Our resize mode wrote no copies with this build, so its rows are empty.")
    else
        ours_resize=yes
    fi
    rm -rf "$out"
    status=0
    "$bin" "$tree" > "$logs/ours-sizes.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        notes+=("Our size query exited with status $status on the tree, so its row is empty.")
    elif ! grep -q '^ImageFile:' "$logs/ours-sizes.out"; then
        notes+=("Our size query printed no image sizes with this build, so its row is empty.")
    else
        ours_sizes=yes
    fi
else
    notes+=("No resizer binary was found, so our rows are empty.")
fi

# Every measured command: its mode, id, name and command line (without the GNU time
# wrapper that the timed runs add).
modes=() ids=() names=() cmds=()
add() {
    local command
    modes+=("$1") ids+=("$2") names+=("$3")
    shift 3
    command=$(printf ' %q' "$@")
    cmds+=("${command# }")
}
[ "$ours_resize" = yes ] && add resize ours "TavroImageResizer" "$bin" "$tree" "$out/" 50%
add resize vips-parallel "GNU parallel + vips resize, $(nproc) jobs" \
    "$bench/peers.sh" vips-parallel "$tree" "$out"
add resize pillow "Pillow script, sequential" "$python" "$bench/pillow_resize.py" "$tree" "$out/"
add resize im-mogrify "ImageMagick mogrify, per folder" "$bench/peers.sh" mogrify im "$tree" "$out"
add resize gm-mogrify "GraphicsMagick mogrify, per folder" \
    "$bench/peers.sh" mogrify gm "$tree" "$out"
[ "$ours_sizes" = yes ] && add sizes ours "TavroImageResizer" "$bin" "$tree"
add sizes identify-batched "identify -ping, find -exec {} +" \
    "$bench/peers.sh" identify-batched "$tree"
add sizes identify-each "identify -ping, one call per file" \
    "$bench/peers.sh" identify-each "$tree"

timed() { # id command: the command under GNU time, one line per execution into ID.time
    printf '/usr/bin/time -a -o %s -f %s %s' "$(q "$logs/$1.time")" "'%e %U %S %M'" "$2"
}
hyperfine_run() { # mode runs [hyperfine options...]
    local mode=$1 count=$2 i args=()
    shift 2
    for i in "${!ids[@]}"; do
        [ "${modes[$i]}" = "$mode" ] &&
            args+=(-n "${names[$i]}" "$(timed "$mode-${ids[$i]}" "${cmds[$i]}")")
    done
    hyperfine --shell bash --style basic --warmup 1 --runs "$count" --export-json "$logs/$mode.json" \
        "$@" "${args[@]}"
}

echo "== resize to 50%"
hyperfine_run resize "$runs" --prepare "rm -rf $(q "$out")"
echo "== size query"
# A size query takes milliseconds, so it gets at least 10 runs.
hyperfine_run sizes "$((runs > 10 ? runs : 10))"

# One more run of each command for the memory of all its processes together, and for
# the number of copies it wrote.
footprint() { "$python" "$bench/footprint.py" bash -c "$1" 2>> "$logs/footprint.err"; }
: > "$logs/rows.tsv"
for mode in resize sizes; do
    [ "$mode" = resize ] && [ "$ours_resize" = no ] &&
        printf 'resize\tours\tTavroImageResizer\t–\t–\tnot measured\n' >> "$logs/rows.tsv"
    [ "$mode" = sizes ] && [ "$ours_sizes" = no ] &&
        printf 'sizes\tours\tTavroImageResizer\t–\t–\tnot measured\n' >> "$logs/rows.tsv"
    for i in "${!ids[@]}"; do
        [ "${modes[$i]}" = "$mode" ] || continue
        rm -rf "$out"
        mib=$(footprint "${cmds[$i]}")
        copies=–
        [ "$mode" = resize ] && copies=$(count_files "$out")
        printf '%s\t%s\t%s\t%s\t%s\t\n' "$mode" "${ids[$i]}" "${names[$i]}" "$copies" "$mib" \
            >> "$logs/rows.tsv"
    done
done
rm -rf "$out"

# Peak memory of our resize over 2,000 files against a single large image.
memory_note="our resize mode did not run"
if [ "$ours_resize" = yes ]; then
    for run in one many; do
        for _ in 1 2; do
            rm -rf "$out"
            eval "$(timed "memory-$run" "$(q "$bin") $(q "$work/tree-$run/") $(q "$out/") 50%")" \
                > /dev/null
        done
        rm -rf "$out"
        mib=$(footprint "$(q "$bin") $(q "$work/tree-$run/") $(q "$out/") 50%")
        case $run in
        one) name="tree-one: the largest photo alone" ;;
        many) name="tree-many: 2,000 small images in 40 folders" ;;
        esac
        printf 'memory\t%s\t%s\t%s\t%s\t\n' "$run" "$name" "$(count_files "$out")" \
            "$mib" >> "$logs/rows.tsv"
    done
    rm -rf "$out"
fi

commit=$(git -C "$root" rev-parse --short HEAD 2> /dev/null || echo unknown)
git -C "$root" diff --quiet HEAD -- . ':!bench' 2> /dev/null || commit="$commit (with local changes)"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
versions="vips $(vips --version | sed 's/^vips-//; s/-.*//'), ImageMagick $(convert -version |
    sed -n 's/^Version: ImageMagick \([^ ]*\).*/\1/p'), GraphicsMagick $(gm version |
    sed -n 's/^GraphicsMagick \([^ ]*\).*/\1/p'), Pillow $("$python" -c 'import PIL; print(PIL.__version__)'),
    GNU parallel $(parallel --version | sed -n '1s/GNU parallel //p'), $(hyperfine --version)"
{
    printf 'date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf 'machine\t%s cores (%s), %s GiB memory\n' "$(nproc)" "$cpu" \
        "$(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)"
    printf 'load\t%s\n' "$load"
    printf 'commit\t%s\n' "$commit"
    printf 'tree\t%s\n' "$(sed -n 's/^tree\t//p' "$work/trees.txt")"
    printf 'runs\t%s\nwarmup\t1\n' "$runs"
    printf 'versions\t%s\n' "$(printf '%s' "$versions" | tr -s ' \n' '  ')"
    printf 'memory-note\t%s\n' "$memory_note"
    (IFS='|'; printf 'notes\t%s\n' "${notes[*]:-}")
} > "$logs/context.txt"

"$python" "$bench/report.py" "$logs" "$root/README.md" > "$bench/results/latest.md"
echo
cat "$bench/results/latest.md"
