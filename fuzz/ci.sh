#!/bin/sh
# Continuous integration: every fuzz target for 30 s on its seed corpus.
# Fails where clang's fuzzer runtime is missing (.ci/run installs it).
set -eu
cd "$(dirname "$0")/.."

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
    echo "ci: FAIL: clang++ with libFuzzer (Debian: clang, libclang-rt-dev) is not available"
    exit 1
fi

echo "ci: fuzz targets, 30 s each"
FUZZ_TIME=30 FUZZ_FRESH=1 FUZZ_JOBS=$(nproc 2>/dev/null || echo 2) FUZZ_BUILD=build-fuzz sh fuzz/run.sh
