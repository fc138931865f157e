#!/usr/bin/env bash
# Installs what is needed, builds a release binary, and resizes the bundled samples/ tree
# at 50% into a fresh output folder. samples/scans/fake.png is no image on purpose: the
# run names it on standard error and ends with status 3, which counts as success here.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTAVRO_TESTS=OFF > /dev/null
cmake --build build/release -j"$(nproc)" > /dev/null

output=$(mktemp -d "${TMPDIR:-/tmp}/tavro-resized-XXXXXX")
build/release/app/TavroImageResizer samples/ "$output/" 50% || status=$?
echo
echo "Resized copies of samples/ are in $output/"
[ "${status:-0}" -eq 3 ] && status=0
exit "${status:-0}"
