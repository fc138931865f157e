#!/usr/bin/env bash
# Times TavroImageResizer side by side with the tools a user would pick instead, on the
# trees that make-tree.py builds, with hyperfine: resizing to 50%, fitting a box as WebP
# and the size query on the photo tree and on the tree of 20,000 small images, the
# start-up on a folder with one small image, and the resize of the small tree on 1, 4 and
# all cores; then the share of libwebp in our CPU time while fitting as WebP (perf).
# Prints the Markdown report, writes it to bench/results/latest.md and puts it into the
# project's README.md.
#
#   bench/run.sh [--bin PATH] [--tree photos|small|both] [--runs N] [--slow-runs N]
#                [--all-peers] [--note TEXT] [--no-install] [--baseline PATH]
#
# --bin (or TAVRO_BIN): the resizer binary, by default build/release/app/TavroImageResizer
#     as scripts/demo.sh builds it. Where it is missing, or a mode of it fails, writes
#     nothing or prints no size on a tree, its rows stay empty and the peers are still
#     measured.
# --tree: the trees to run the resize and size query on, both by default.
# --runs (or RUNS): timed runs per command, 3 by default, after one warmup run on the
#     photo tree (the small tree is in the page cache after our first run on it).
# --slow-runs (or SLOW_RUNS): timed runs, without warmup, of the commands that take tens
#     of seconds (the one-process and one-process-per-file peers, one core), 1 by default.
# --all-peers: also runs vips resize and both mogrify on the small tree, which take
#     several minutes each there.
# --note: a line for the report's notes, such as other work on the machine (repeatable).
# --baseline: another build of the resizer, which the quality bench (bench/quality, run
#     last, its tables appended to the report) compares cell by cell with this one.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")
bin=${TAVRO_BIN:-$root/build/release/app/TavroImageResizer}
runs=${RUNS:-3}
slow_runs=${SLOW_RUNS:-1}
start_runs=60
# The box of the WebP fit on each tree: a web page's picture for the photos (it shrinks
# nine in ten of them), thumbnails of half the side for the small images. Every tool
# writes WebP at our defaults: quality 90 (--quality's default) and the effort (libwebp's
# method) of our WebP saver, read from its source.
declare -A fit_box=([photos]=800,800 [small]=160,160)
webp_quality=90
webp_effort=$(sed -n 's/^constexpr int kWebpEffort = \([0-9]*\);.*/\1/p' \
    "$root"/platform/engine/*/ImageSaver.h 2> /dev/null | head -n 1)
webp_effort=${webp_effort:-4}
# Files of one folder per vipsthumbnail call: a few on the photo tree, where an even
# spread of the large files over the cores counts; 50 on the small tree, where the
# start-up of each call counts.
declare -A vips_batch=([photos]=4 [small]=50)
which=both
install=yes
usage="usage: bench/run.sh [--bin PATH] [--tree photos|small|both] [--runs N] [--slow-runs N] [--all-peers] [--note TEXT] [--no-install] [--baseline PATH]"
all_peers=no
baseline=()
notes=()
while [ $# -gt 0 ]; do
    case "$1" in
    --bin) bin=$2; shift 2 ;;
    --tree) which=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --slow-runs) slow_runs=$2; shift 2 ;;
    --note) notes+=("$2"); shift 2 ;;
    --all-peers) all_peers=yes; shift ;;
    --no-install) install=no; shift ;;
    --baseline) baseline=(--baseline "$2"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
case "$which" in
photos | small) trees=("$which") ;;
both) trees=(photos small) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
case "$bin" in /*) ;; *) bin=$PWD/$bin ;; esac

started=$(date +%s)
[ "$install" = yes ] && "$bench/install-peers.sh"
python=/usr/bin/python3
"$python" "$bench/make-tree.py"

work=$bench/work
out=$work/out
logs=$work/logs
rm -rf "$logs" "$out"
mkdir -p "$logs" "$bench/results" "$logs/empty"
cores=$(nproc)

q() { printf '%q' "$1"; }
count_files() { find "$1" -type f 2> /dev/null | wc -l; }
tree_of() {
    case $1 in
    photos) echo "$work/tree/" ;;
    small) echo "$work/tree-small/" ;;
    esac
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A works
# A first run of each of our modes on each tree decides whether it is measured: one that
# writes or prints nothing, or fails, would stop hyperfine or measure nothing. It also
# brings the tree into the page cache.
try_copies() { # mode, its name in the notes, the copies' name pattern, the command line
    local mode=$1 what=$2 pattern=$3 status=0
    shift 3
    works[$mode]=no
    "$@" > "$logs/ours-$mode.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        notes+=("$what exited with status $status on the ${mode#*-} tree, so its rows are empty.")
    elif [ "$(find "$out" -type f -name "$pattern" 2> /dev/null | wc -l)" -eq 0 ]; then
        notes+=("$what wrote no copies of the ${mode#*-} tree with this build, so its rows are empty.")
    else
        works[$mode]=yes
    fi
    rm -rf "$out"
}
for label in "${trees[@]}"; do
    tree=$(tree_of "$label")
    works[resize-$label]=no works[sizes-$label]=no works[fit-$label]=no
    [ -x "$bin" ] || continue
    try_copies "resize-$label" "Our resize mode" '*' "$bin" "$tree" "$out/" 50%
    try_copies "fit-$label" "Our --fit --format webp" '*.webp' \
        "$bin" --fit --format webp "$tree" "$out/" "${fit_box[$label]}"
    status=0
    "$bin" "$tree" > "$logs/ours-sizes-$label.out" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        notes+=("Our size query exited with status $status on the $label tree, so its row is empty.")
    elif ! grep -q '^ImageFile:' "$logs/ours-sizes-$label.out"; then
        notes+=("Our size query printed no image sizes on the $label tree with this build, so its row is empty.")
    else
        works[sizes-$label]=yes
    fi
done
[ -x "$bin" ] || notes+=("No resizer binary was found, so our rows are empty.")

# Every measured command: its mode, id, name, flags and command line (without the GNU
# time wrapper that the timed runs add). Flags: "slow" takes tens of seconds and gets
# the slow runs; "many" runs several processes at once, whose memory is sampled together.
modes=() ids=() names=() flags=() cmds=()
add() {
    local command
    modes+=("$1") ids+=("$2") names+=("$3") flags+=("$4")
    shift 4
    command=$(printf ' %q' "$@")
    cmds+=("${command# }")
}
for label in "${trees[@]}"; do
    tree=$(tree_of "$label")
    # On the small tree only the process pool and ours take seconds; one process per
    # file costs its start-up 20,000 times.
    slow=- long=yes
    if [ "$label" = small ]; then
        slow=slow long=$all_peers
        [ "$all_peers" = yes ] || notes+=("On the small-image tree, GNU parallel + vips resize and both mogrify were left out (they take several minutes each there; \`--all-peers\` runs them).")
    fi
    # The halved sizes for vipsthumbnail, listed beforehand and not timed.
    "$bench/peers.sh" size-list "$tree" > "$logs/sizes-$label.list"
    [ "${works[resize-$label]}" = yes ] &&
        add "resize-$label" ours "TavroImageResizer" - "$bin" "$tree" "$out/" 50%
    add "resize-$label" vipsthumbnail-parallel "GNU parallel + vipsthumbnail, $cores jobs" \
        "many,$slow" "$bench/peers.sh" vipsthumbnail-parallel "$tree" "$out" \
        "$logs/sizes-$label.list"
    [ "$long" = yes ] &&
        add "resize-$label" vips-parallel "GNU parallel + vips resize, $cores jobs" "many,$slow" \
            "$bench/peers.sh" vips-parallel "$tree" "$out"
    add "resize-$label" pillow-pool "Pillow script, process pool of $cores" many \
        "$python" "$bench/pillow_resize.py" --jobs 0 "$tree" "$out/"
    add "resize-$label" pillow "Pillow script, one process" slow \
        "$python" "$bench/pillow_resize.py" "$tree" "$out/"
    if [ "$long" = yes ]; then
        add "resize-$label" im-mogrify "ImageMagick mogrify, per folder" slow \
            "$bench/peers.sh" mogrify im "$tree" "$out"
        add "resize-$label" gm-mogrify "GraphicsMagick mogrify, per folder" slow \
            "$bench/peers.sh" mogrify gm "$tree" "$out"
    fi
    box=${fit_box[$label]}
    [ "${works[fit-$label]}" = yes ] &&
        add "fit-$label" ours "TavroImageResizer" - \
            "$bin" --fit --format webp "$tree" "$out/" "$box"
    fit_slow=-
    [ "$label" = small ] && fit_slow=slow
    add "fit-$label" vipsthumbnail-parallel \
        "GNU parallel + vipsthumbnail, $cores jobs of up to ${vips_batch[$label]} files" \
        "many,$fit_slow" "$bench/peers.sh" vipsthumbnail-fit "$tree" "$out" "${box/,/x}" \
        "[Q=$webp_quality,effort=$webp_effort,strip]" "${vips_batch[$label]}"
    add "fit-$label" pillow-pool "Pillow script, process pool of $cores" many \
        "$python" "$bench/pillow_resize.py" --jobs 0 --fit --size "$box" --format webp \
        --quality "$webp_quality" --effort "$webp_effort" "$tree" "$out/"
    [ "${works[sizes-$label]}" = yes ] &&
        add "sizes-$label" ours "TavroImageResizer" - "$bin" "$tree"
    add "sizes-$label" identify-batched "identify -ping, one process (every file on its command line)" - \
        "$bench/peers.sh" identify-batched "$tree"
    # One identify per file would take minutes on the small tree.
    [ "$label" = photos ] &&
        add "sizes-$label" identify-each "identify -ping, one call per file" - \
            "$bench/peers.sh" identify-each "$tree"
done
# The resize of the small tree on fewer cores; on all of them it is the resize above.
if [[ " ${trees[*]} " = *" small "* ]] && [ "${works[resize-small]}" = yes ]; then
    for set in 0 0-3; do
        [ "$set" = 0-3 ] && [ "$cores" -le 4 ] && continue
        add scaling "cores-$set" "taskset -c $set" slow \
            taskset -c "$set" "$bin" "$(tree_of small)" "$out/" 50%
    done
fi

timed() { # id command: the command under GNU time, one line per execution into ID.time
    printf '/usr/bin/time -a -o %s -f %s %s' "$(q "$logs/$1.time")" "'%e %U %S %M'" "$2"
}
hyperfine_run() { # mode: its fast commands, then its slow ones
    local mode=$1 i group args
    for group in fast slow; do
        args=()
        for i in "${!ids[@]}"; do
            [ "${modes[$i]}" = "$mode" ] || continue
            case ",${flags[$i]}," in *,slow,*) [ "$group" = slow ] ;; *) [ "$group" = fast ] ;; esac ||
                continue
            args+=(-n "${names[$i]}" "$(timed "$mode-${ids[$i]}" "${cmds[$i]}")")
            # The order of the commands, for the copies counted after each one's last run.
            case $mode in sizes-*) ;; *) printf '%s\n' "${ids[$i]}" >> "$logs/$mode.order" ;; esac
        done
        [ ${#args[@]} -eq 0 ] && continue
        local count=$runs warmup=1
        case $mode in resize-small | fit-small) warmup=0 ;; esac
        [ "$group" = slow ] && count=$slow_runs warmup=0
        # A size query takes milliseconds, so it gets at least 10 runs.
        case $mode in sizes-*) count=$((count > 10 ? count : 10)) ;; esac
        local extra=()
        case $mode in
        sizes-*) ;;
        *) extra=(--prepare "rm -rf $(q "$out")"
                  --cleanup "find $(q "$out") -type f | wc -l >> $(q "$logs/$mode.copies")") ;;
        esac
        hyperfine --shell bash --style basic --warmup "$warmup" --runs "$count" \
            --export-json "$logs/$mode.$group.json" "${extra[@]}" "${args[@]}"
    done
}

for label in "${trees[@]}"; do
    echo "== resize to 50%, $label tree"
    hyperfine_run "resize-$label"
    echo "== --fit ${fit_box[$label]} --format webp, $label tree"
    hyperfine_run "fit-$label"
    echo "== size query, $label tree"
    hyperfine_run "sizes-$label"
done
if [ -n "$(printf '%s\n' "${modes[@]}" | grep -x scaling)" ]; then
    echo "== resize of the small tree on 1 to $cores cores"
    hyperfine_run scaling
fi
rm -rf "$out"

# Start-up: our size query on a folder with one small image against vipsheader on it
# and against a C program that decodes it with libjpeg-turbo, without a shell in
# between, and ours again with libvips given an empty folder for its modules.
echo "== start-up"
start=$work/tree-start
start_args=()
jpeg_size=$work/jpeg-size
if cc -std=c11 -O2 -o "$jpeg_size" "$bench/jpeg-size.c" -ljpeg 2> "$logs/jpeg-size.err" &&
    "$jpeg_size" "$start/one.jpg" > /dev/null; then
    start_args+=(-n "C program, libjpeg-turbo decode (jpeg-size.c)"
                 "$(q "$jpeg_size") $(q "$start/one.jpg")")
else
    notes+=("bench/jpeg-size.c did not compile or run, so its start-up row is empty.")
fi
if [ -x "$bin" ] && "$bin" "$start/" > /dev/null 2>&1; then
    start_args+=(-n "TavroImageResizer, size query" "$(q "$bin") $(q "$start/")"
                 -n "TavroImageResizer, size query, VIPSHOME empty (for reference)"
                 "env VIPSHOME=$(q "$logs/empty") $(q "$bin") $(q "$start/")")
else
    notes+=("Our size query failed on the start-up folder, so its rows are empty.")
fi
start_args+=(-n "vipsheader" "vipsheader $(q "$start/one.jpg")")
hyperfine -N --style basic --warmup 5 --runs "$start_runs" \
    --export-json "$logs/startup.fast.json" "${start_args[@]}"

# One more run of each command that runs several processes at once, for the memory of
# all of them together, but for those that take minutes. For one process at a time, the
# peak of the largest process is the figure.
footprint() { "$python" "$bench/footprint.py" bash -c "$1" 2>> "$logs/footprint.err"; }
: > "$logs/rows.tsv"
for mode in $(printf '%s\n' "${modes[@]}" | uniq); do
    case $mode in
    resize-* | sizes-* | fit-*)
        [ "${works[$mode]}" = no ] &&
            printf '%s\tours\tTavroImageResizer\t–\t–\tnot measured\n' "$mode" >> "$logs/rows.tsv"
        ;;
    esac
    for i in "${!ids[@]}"; do
        [ "${modes[$i]}" = "$mode" ] || continue
        copies=–
        if [ -f "$logs/$mode.order" ]; then
            copies=$(paste "$logs/$mode.order" "$logs/$mode.copies" |
                awk -v id="${ids[$i]}" '$1 == id { print $2 }')
        fi
        mib=
        case ",${flags[$i]}," in
        *,slow,*) [[ ",${flags[$i]}," = *,many,* ]] && mib=– ;; # minutes: not sampled
        *,many,*)
            rm -rf "$out"
            mib=$(footprint "${cmds[$i]}")
            ;;
        esac
        printf '%s\t%s\t%s\t%s\t%s\t\n' "$mode" "${ids[$i]}" "${names[$i]}" "${copies:-–}" \
            "$mib" >> "$logs/rows.tsv"
    done
done
rm -rf "$out"

# The share of each library in our CPU time while fitting as WebP, from one more run
# under perf sampling the CPU clock (this machine may offer no cycle counter), worker
# processes included.
: > "$logs/shares.tsv"
for label in "${trees[@]}"; do
    [ "${works[fit-$label]}" = yes ] || continue
    if ! command -v perf > /dev/null; then
        notes+=("perf is not installed, so libwebp's share of our CPU time is not measured.")
        break
    fi
    rm -rf "$out"
    if perf record -q -e cpu-clock -F 999 -o "$logs/fit-$label.perf" -- \
        "$bin" --fit --format webp "$(tree_of "$label")" "$out/" "${fit_box[$label]}" \
        > /dev/null 2> "$logs/perf-$label.err"; then
        perf report -i "$logs/fit-$label.perf" --sort dso --stdio 2>> "$logs/perf-$label.err" |
            awk -v tree="$label" '$1 ~ /%$/ { sub(/%$/, "", $1); print tree "\t" $2 "\t" $1 }' \
            >> "$logs/shares.tsv"
    else
        notes+=("perf record failed on the $label tree (see bench/work/logs/perf-$label.err), so libwebp's share there is not measured.")
    fi
    rm -rf "$out"
done

# Peak memory of our resize over 2,000 files against a single large image.
memory_note="our resize mode did not run"
if [ -x "$bin" ] && "$bin" "$work/tree-one/" "$out/" 50% > /dev/null 2>&1; then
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
    GNU parallel $(parallel --version | sed -n '1s/GNU parallel //p'), $(hyperfine --version),
    libwebp $(dpkg-query -W -f '${Version}' libwebp7 2> /dev/null | sed 's/-.*//'),
    libjpeg-turbo $(dpkg-query -W -f '${Version}' libjpeg62-turbo 2> /dev/null | sed 's/^1://; s/-.*//')"
{
    printf 'date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf 'machine\t%s cores (%s), %s GiB memory\n' "$cores" "$cpu" \
        "$(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)"
    printf 'cores\t%s\n' "$cores"
    printf 'load\t%s\n' "$load"
    printf 'load-end\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
    printf 'commit\t%s\n' "$commit"
    sed -n 's/^tree\t/tree-photos\t/p; s/^tree-small\t/tree-small\t/p' "$work/trees.txt"
    printf 'runs\t%s\nslow-runs\t%s\nstart-runs\t%s\nwarmup\t1\n' "$runs" "$slow_runs" "$start_runs"
    printf 'duration\t%s\n' "$(($(date +%s) - started))"
    printf 'versions\t%s\n' "$(printf '%s' "$versions" | tr -s ' \n' '  ')"
    printf 'memory-note\t%s\n' "$memory_note"
    printf 'fit-photos\t%s\nfit-small\t%s\n' "${fit_box[photos]}" "${fit_box[small]}"
    printf 'webp\tquality %s, effort %s\n' "$webp_quality" "$webp_effort"
    (IFS='|'; printf 'notes\t%s\n' "${notes[*]:-}")
} > "$logs/context.txt"

"$python" "$bench/report.py" "$logs" "$root/README.md" > "$bench/results/latest.md"
# The quality of the copies, after the timings so that it loads none of them.
if [ -x "$bin" ]; then
    echo "== quality against a Lanczos3 reference"
    if "$python" "$bench/quality" --bin "$bin" "${baseline[@]}" > /dev/null; then
        { echo; cat "$bench/results/quality.md"; } >> "$bench/results/latest.md"
    else
        printf '\nThe quality bench (bench/quality) failed with this build.\n' >> "$bench/results/latest.md"
    fi
fi
echo
cat "$bench/results/latest.md"
