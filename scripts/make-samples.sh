#!/usr/bin/env bash
# Regenerates the small image tree in samples/ with the libvips command-line tools
# (package libvips-tools). The committed files were made with it; it is deterministic.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A colour gradient W x H: red follows x, green follows y, blue is constant.
gradient() {
    local width=$1 height=$2 out=$3 blue=$4
    vips xyz "$work/xyz.v" "$width" "$height"
    vips extract_band "$work/xyz.v" "$work/x.v" 0
    vips extract_band "$work/xyz.v" "$work/y.v" 1
    vips linear "$work/x.v" "$work/r.v" "$(echo "255 / $width" | bc -l)" 0
    vips linear "$work/y.v" "$work/g.v" "$(echo "255 / $height" | bc -l)" 0
    vips linear "$work/x.v" "$work/b.v" 0 "$blue"
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
    vips cast "$work/rgb.v" "$out" uchar
}

rm -rf samples
mkdir -p samples/holiday/2025 samples/scans
gradient 320 200 "$work/a.v" 96
vips copy "$work/a.v" "samples/landscape.jpg[Q=85,strip]"
gradient 200 320 "$work/b.v" 200
vips copy "$work/b.v" "samples/holiday/beach.JPG[Q=85,strip]"
gradient 400 300 "$work/c.v" 30
vips copy "$work/c.v" "samples/holiday/2025/sunset.jpeg[Q=85,strip]"
gradient 160 120 "$work/d.v" 160
vips copy "$work/d.v" "samples/holiday/2025/map.png[strip]"

# A PNG with an alpha channel: a disc on a transparent background.
gradient 128 128 "$work/e.v" 128
vips black "$work/disc0.v" 128 128
vips draw_circle "$work/disc0.v" 255 64 64 56 --fill
vips cast "$work/disc0.v" "$work/alpha.v" uchar
vips bandjoin "$work/e.v $work/alpha.v" "$work/rgba.v"
vips copy "$work/rgba.v" "samples/logo.png[strip]"

gradient 96 64 "$work/f.v" 60
vips copy "$work/f.v" "samples/badge.gif"
gradient 240 180 "$work/g.v" 220
vips copy "$work/g.v" "samples/scans/page.tif[compression=lzw,strip]"
gradient 64 64 "$work/h.v" 10
vips copy "$work/h.v" "samples/scans/icon.bmp"

gradient 48 80 "$work/i.v" 250
vips copy "$work/i.v" "samples/holiday/2025/flag.gif"
gradient 150 100 "$work/j.v" 90
vips copy "$work/j.v" "samples/scans/receipt.TIFF[compression=lzw,strip]"
gradient 80 40 "$work/k.v" 140
vips copy "$work/k.v" "samples/holiday/stamp.bmp"

printf 'Holiday notes: not an image, so the resizer passes over it.\n' > samples/holiday/notes.txt
printf 'This text only looks like an image by its name.\n' > samples/scans/fake.png
