#!/usr/bin/env bash
# The aarch64 cross build (cmake/aarch64-linux-gnu.cmake): its whole test
# suite under qemu, then the demo run by its programs, every output file
# compared byte for byte with the one the native build writes
# (<build>/emulated starts the cross build's programs through qemu). ISA-L's
# arm64 packages go to build-aarch64-deps/, fetched on the first run.
#   .ci/cross-aarch64.sh <native build folder>
# JOBS: how many compilers and tests at once (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:?usage: .ci/cross-aarch64.sh <native build folder>}
cross=build-aarch64
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# ISA-L's arm64 packages, which cannot be installed beside the build
# machine's (not Multi-Arch), unpacked into a folder of their own for the
# toolchain file. Downloading them needs apt's arm64 package lists, which
# root brings up to date when they lack the packages.
root=$cross-deps
if [ ! -d "$root" ]; then
    rm -rf "$root.partial" && mkdir -p "$root.partial/debs"
    fetch() {
        (cd "$root.partial/debs" &&
            apt-get -q -o APT::Sandbox::User=root download libisal2:arm64 libisal-dev:arm64)
    }
    fetch || { [ "$(id -u)" = 0 ] && apt-get update -q && fetch; } ||
        { echo "ci: could not download ISA-L's arm64 packages"; exit 1; }
    for deb in "$root.partial"/debs/*.deb; do
        dpkg-deb -x "$deb" "$root.partial/files"
    done
    mv "$root.partial/files" "$root" && rm -rf "$root.partial"
fi

cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DSUITE_AARCH64_ROOT="$PWD/$root" -DSUITE_WERROR=ON -DSUITE_BENCH=OFF >/dev/null
cmake --build "$cross" -j "$jobs"
status=0
(cd "$cross" && ctest --output-on-failure -j "$jobs") || status=$?
sh tests/skip_reasons.sh "$cross"
[ "$status" = 0 ] || { echo "ci: the aarch64 tests failed"; exit 1; }

# The demo by the programs of both builds.
cmake --build "$native" -j "$jobs" --target demo_programs
bash .ci/same-demo.sh "$native" "$cross/emulated"
