#!/usr/bin/env bash
# Builds the Debian package as a packager does, from a build of its own in a scratch folder
# (Release with the distribution's hardening flags; the build under test is never touched,
# so its programs stay as its other tests run them), and checks what it holds: its name,
# its fields, its files and their modes, that its computed dependencies name the libvips
# runtime and that it recommends GNU parallel, that `lintian --pedantic --info` reports
# nothing, and that the program unpacked into a throwaway root prints its version.
# Nothing is installed on this machine.
#   tests/install/package-test.sh CMAKE CXX_COMPILER SOURCE_DIR VERSION
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: package-test.sh CMAKE CXX_COMPILER SOURCE_DIR VERSION" >&2; exit 2; }
cmake=$1
compiler=$2
source=$3
version=$4

. "$(dirname "$0")/checks.sh" package

{
    "$cmake" -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF \
        -DTAVRO_DEBIAN_HARDENING=ON -DCMAKE_CXX_COMPILER="$compiler" &&
        "$cmake" --build "$work/build" -j4 --target package
} > "$work/build.log" 2>&1 ||
    { show "$work/build.log"; echo "FAIL: the package build failed (dpkg-dev and file are needed)" >&2; exit 1; }
deb=$work/build/tavroimageresizer_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { show "$work/build.log"; echo "FAIL: no package $deb" >&2; exit 1; }

for field in Package Version Maintainer Description Section; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field field"
done
[ "$(dpkg-deb -f "$deb" Package)" = tavroimageresizer ] || fail "the package is not named tavroimageresizer"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
grep -Eq '(^|, )libvips42( |,|$)' <<< "$depends" ||
    fail "the dependencies do not name libvips42: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = parallel ] ||
    fail "the package does not recommend parallel: $(dpkg-deb -f "$deb" Recommends)"

# Every file with its mode: programs executable, nothing else.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($1, 4, 1), $6 }' | sort -k2 > "$work/files"
sort -k2 > "$work/expected" << FILES
x ./usr/bin/TavroImageResizer
x ./usr/bin/tavro-cluster
- ./usr/lib/tavroimageresizer/engine/libtavroimaging-vips.so
x ./usr/lib/tavroimageresizer/tavro-slurm.sbatch
- ./usr/share/bash-completion/completions/TavroImageResizer
- ./usr/share/doc/tavroimageresizer/changelog.gz
- ./usr/share/doc/tavroimageresizer/copyright
- ./usr/share/man/man1/TavroImageResizer.1.gz
- ./usr/share/man/man1/tavro-cluster.1.gz
FILES
diff -u "$work/expected" "$work/files" > "$work/files.diff" ||
    { fail "the package holds other files or modes than the program, its imaging module, pages, scripts, completion and notes:"; show "$work/files.diff"; }

if command -v lintian > /dev/null; then
    # Not one error, warning, note or pedantic tag.
    lintian --pedantic --info --tag-display-limit 0 "$deb" > "$work/lintian.out" 2>&1 || true
    grep -v -e '^running with root privileges' "$work/lintian.out" > "$work/lintian.tags" || true
    [ ! -s "$work/lintian.tags" ] || { fail "lintian --pedantic --info reports:"; show "$work/lintian.tags"; }
else
    echo "SKIP: lintian is not installed (scripts/install-deps.sh installs it); the package was not checked with it"
fi

dpkg -x "$deb" "$work/root"
status=0
"$work/root/usr/bin/TavroImageResizer" --version > "$work/version.out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(cat "$work/version.out")" = "TavroImageResizer $version" ] ||
    { fail "the unpacked program's --version ended with status $status and printed:"; show "$work/version.out"; }
for page in TavroImageResizer tavro-cluster; do
    gzip -cd "$work/root/usr/share/man/man1/$page.1.gz" 2> /dev/null | head -n 1 |
        grep -q "\"TavroImageResizer $version\"" ||
        fail "the packed manual page $page.1 is not gzipped or does not carry version $version"
done

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): fields, files, lintian, Depends ($depends) and --version ok"
