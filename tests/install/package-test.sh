#!/usr/bin/env bash
# Builds the Debian package of a build with CPack into a scratch folder and checks what it
# holds: its name, its fields, its files (the program, the gzipped manual page and the
# shard scripts), that its computed dependencies name the libvips runtime and that it
# recommends GNU parallel, and that the program unpacked into
# a throwaway root prints its version. Nothing is installed on this machine.
#   tests/install/package-test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: package-test.sh CPACK BUILD_DIR VERSION" >&2; exit 2; }
cpack=$1
build=$2
version=$3

. "$(dirname "$0")/checks.sh" package

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { show "$work/cpack.log"; echo "FAIL: cpack failed (dpkg-dev and file are needed)" >&2; exit 1; }
deb=$work/out/TavroImageResizer_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { show "$work/cpack.log"; echo "FAIL: no package $deb" >&2; exit 1; }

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

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/files"
printf '%s\n' ./usr/bin/TavroImageResizer ./usr/bin/tavro-cluster \
    ./usr/share/man/man1/TavroImageResizer.1.gz ./usr/share/tavroimageresizer/tavro-slurm.sbatch \
    ./usr/share/bash-completion/completions/TavroImageResizer |
    sort > "$work/expected"
diff -u "$work/expected" "$work/files" > "$work/files.diff" ||
    { fail "the package holds other files than the program, its page, the scripts and the completion:"; show "$work/files.diff"; }

dpkg -x "$deb" "$work/root"
status=0
"$work/root/usr/bin/TavroImageResizer" --version > "$work/version.out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ "$(cat "$work/version.out")" = "TavroImageResizer $version" ] ||
    { fail "the unpacked program's --version ended with status $status and printed:"; show "$work/version.out"; }
page=$work/root/usr/share/man/man1/TavroImageResizer.1.gz
gzip -cd "$page" 2> /dev/null | head -n 1 | grep -q "\"TavroImageResizer $version\"" ||
    fail "the packed manual page is not gzipped or does not carry version $version"

[ "$failures" -eq 0 ] || exit 1
echo "$(basename "$deb"): fields, files, Depends ($depends) and --version ok"
