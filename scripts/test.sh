#!/usr/bin/env bash
# Checks that only platform/ includes the system's and imaging libraries' headers, installs
# what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (and the fuzz targets with clang), runs every fuzz target for a short bounded time, then
# every test. Warnings are errors here; the plain release build
# with tests, as a packager configures it, is built too so that it keeps building.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/check-layers.sh
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 -DTAVRO_FUZZ_SECONDS=15 -DTAVRO_WERROR=ON > /dev/null
cmake --build build/fuzz -j"$jobs"
(cd build/fuzz && ctest --output-on-failure)

cmake -S . -B build/packager -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/packager -j"$jobs"
(cd build/packager && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON -DTAVRO_WERROR=ON > /dev/null
cmake --build build/test -j"$jobs"
cd build/test
ctest --output-on-failure -j"$jobs"
