#!/usr/bin/env bash
# The other tools' side of the benchmark, each run the way a user would run it on a tree.
#   peers.sh vips-parallel IMAGES OUT   mirror folders, then `vips resize` per file on all cores
#   peers.sh vipsthumbnail-parallel IMAGES OUT LIST
#                                       mirror folders, then `vipsthumbnail` per file on all
#                                       cores, to half the size that LIST gives
#   peers.sh vipsthumbnail-fit IMAGES OUT WxH OPTIONS BATCH
#                                       mirror folders, then `vipsthumbnail -s WxH -o
#                                       OUT/FOLDER/%s.webpOPTIONS` on all cores, each call
#                                       given at most BATCH files of one folder
#   peers.sh size-list IMAGES           prints "path<TAB>width<TAB>height" of every image,
#                                       paths relative to IMAGES: the LIST above
#   peers.sh mogrify im|gm IMAGES OUT   ImageMagick or GraphicsMagick mogrify, once per folder
#   peers.sh identify-batched IMAGES    `identify -ping`, one call with every file
#   peers.sh identify-each IMAGES       `identify -ping`, one call per file
# Only files with the resizer's endings (.bmp .png .gif .jpg .jpeg .tif .tiff, any case)
# are touched. Exits non-zero when a tool fails.
set -euo pipefail

images=(\( -iname '*.bmp' -o -iname '*.png' -o -iname '*.gif' -o -iname '*.jpg'
        -o -iname '*.jpeg' -o -iname '*.tif' -o -iname '*.tiff' \))

mirror_folders() {
    (cd "$1" && find . -type d -print0) | (cd "$2" && xargs -0 mkdir -p)
}

case "${1:-}" in
vips-parallel)
    in=$2 out=$3
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    mirror_folders "$in" "$out"
    cd "$in"
    find . -type f "${images[@]}" -print0 |
        parallel --will-cite -0 -j "$(nproc)" vips resize {} "$out"/{} 0.5
    ;;
vipsthumbnail-parallel)
    # vipsthumbnail takes a size in pixels, not a percentage; the halved sizes come from
    # a list made beforehand, so reading them costs this peer nothing. JPEG at quality 90
    # as TavroImageResizer writes it.
    in=$2 out=$3 list=$(realpath "$4")
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    mirror_folders "$in" "$out"
    cd "$in"
    awk -F '\t' -v out="$out" '{
            q = tolower($1) ~ /\.jpe?g$/ ? "[Q=90]" : ""
            w = int($2 / 2); h = int($3 / 2)
            printf "%s\t%dx%d\t%s/%s%s\n", $1, (w > 0 ? w : 1), (h > 0 ? h : 1), out, $1, q
        }' "$list" |
        parallel --will-cite --colsep '\t' -j "$(nproc)" vipsthumbnail {1} -s {2} -o {3}
    ;;
vipsthumbnail-fit)
    # Fits each image within WxH as WebP (OPTIONS such as [Q=90,effort=4,strip]). One
    # vipsthumbnail takes many files of one folder, so that its start-up, a tenth of a
    # second of CPU, is paid once per batch.
    in=$2 out=$3 box=$4 options=$5 batch=$6
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    mirror_folders "$in" "$out"
    cd "$in"
    thumbnails() {
        local folder=$1
        shift
        vipsthumbnail -s "$box" -o "$out/$folder/%s.webp$options" "$@"
    }
    export -f thumbnails
    export box out options
    # One line per call: the folder, then its files, separated by tabs.
    find . -type f "${images[@]}" -printf '%h\t%p\n' | sort |
        awk -F '\t' -v n="$batch" '
            $1 != folder || count == n {
                if (line != "") print line
                folder = $1; line = $1; count = 0
            }
            { line = line "\t" $2; count++ }
            END { if (line != "") print line }' |
        parallel --will-cite --colsep '\t' -j "$(nproc)" thumbnails
    ;;
size-list)
    cd "$2"
    find . -type f "${images[@]}" -exec identify -ping -format $'%i\t%w\t%h\n' {} +
    ;;
mogrify)
    flavour=$2 in=$3 out=$4
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
    mirror_folders "$in" "$out"
    cd "$in"
    while IFS= read -r -d '' folder; do
        files=()
        while IFS= read -r -d '' file; do
            files+=("$file")
        done < <(cd "$folder" && find . -maxdepth 1 -type f "${images[@]}" -print0 | sort -z)
        [ ${#files[@]} -eq 0 ] && continue
        if [ "$flavour" = gm ]; then
            (cd "$folder" && gm mogrify -output-directory "$out/$folder" -resize 50% "${files[@]}")
        else
            (cd "$folder" && mogrify -path "$out/$folder" -resize 50% "${files[@]}")
        fi
    done < <(find . -type d -print0 | sort -z)
    ;;
identify-batched)
    # All files on one command line, for one identify process (find -exec {} + would
    # split the small tree's 20,000 into several).
    files=()
    while IFS= read -r -d '' file; do
        files+=("$file")
    done < <(find "$2" -type f "${images[@]}" -print0)
    identify -ping "${files[@]}"
    ;;
identify-each)
    find "$2" -type f "${images[@]}" -exec identify -ping {} \;
    ;;
*)
    echo "usage: peers.sh vips-parallel|vipsthumbnail-parallel|vipsthumbnail-fit|size-list|mogrify im|gm|identify-batched|identify-each ..." >&2
    exit 2
    ;;
esac
