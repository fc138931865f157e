#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 600), after its kept regression inputs. A crashing input is copied to
# FUZZ_ARTIFACTS_DIR (default /tmp); add it under fuzz/regressions/TARGET/ once fixed.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

scripts/install-deps.sh
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 -DTAVRO_FUZZ_SECONDS="$seconds" > /dev/null
cmake --build build/fuzz -j"$(nproc)"
cd build/fuzz
ctest --verbose --timeout "$((seconds + 600))"
