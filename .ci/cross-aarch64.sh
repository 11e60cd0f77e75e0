#!/usr/bin/env bash
# The aarch64 cross build (cmake/aarch64-linux-gnu.cmake): its whole test
# suite under qemu, then the demo run by its programs, every output file
# compared byte for byte with the one the native build writes
# (<build>/emulated starts the cross build's programs through qemu).
#   .ci/cross-aarch64.sh <native build folder>
# JOBS: how many compilers and tests at once (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:?usage: .ci/cross-aarch64.sh <native build folder>}
cross=build-aarch64
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DSUITE_WERROR=ON -DSUITE_BENCH=OFF >/dev/null
cmake --build "$cross" -j "$jobs"
status=0
(cd "$cross" && ctest --output-on-failure -j "$jobs") || status=$?
sh tests/skip_reasons.sh "$cross"
[ "$status" = 0 ] || { echo "ci: the aarch64 tests failed"; exit 1; }

# The demo by the programs of both builds.
cmake --build "$native" -j "$jobs" --target demo_programs
bash .ci/same-demo.sh "$native" "$cross/emulated"
