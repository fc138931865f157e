#!/usr/bin/env bash
# Fails when a header of the operating system or of the imaging libraries is included
# outside the folder that stands in for it: POSIX and Linux headers only in
# platform/system/, GLib, libvips, libexif, libheif, libwebp and libdeflate only in
# platform/engine/, and neither GLib nor libvips in the engine's header readers and the
# codec parts they use.
# Tests and fuzz targets may include what they must.
set -euo pipefail
cd "$(dirname "$0")/.."

posix='#include <(unistd|fcntl|dirent|dlfcn|sched|malloc|poll|spawn|pthread|termios|pwd|grp|libgen|fnmatch|glob|sys/[a-z_]+|linux/[a-z_]+)\.h>'
engine='#include <(vips/[a-z_]+|glib|glib-object|gio/[a-z_]+|glib/[a-z_]+|gobject/[a-z_]+|libexif/[a-z-]+|libheif/[a-z_]+|webp/[a-z_]+|libdeflate)\.h>'

status=0
report() { # pattern, allowed folder, what
    local hits
    hits=$(git grep -n -E "$1" -- '*.cpp' '*.h' ':!tests/' ':!fuzz/' ":!$2/" || true)
    if [ -n "$hits" ]; then
        echo "$3 included outside $2/:"
        echo "$hits"
        status=1
    fi
}
report "$posix" platform/system "POSIX header"
report "$engine" platform/engine "GLib, libvips, libexif, libheif, libwebp or libdeflate header"

# The header readers and what they share read files without libvips in the process.
glib='#include (<(vips/[a-z_]+|glib|glib-object|gio/[a-z_]+|glib/[a-z_]+|gobject/[a-z_]+)\.h>|"GObjectRef\.h")'
hits=$(cd platform/engine/codecs && git grep -n -E "$glib" -- '*Header.h' '*Header.cpp' \
    ByteReader.h CodecStatus.h HeaderSize.h BmpLayout.h PngLayout.h 'JpegErrors.*' \
    'DeclaredLengths.*' 'ImageFormat.*' || true)
if [ -n "$hits" ]; then
    echo "GLib or libvips header included by a codec part the size query reads without libvips:"
    echo "$hits"
    status=1
fi
exit $status
