#!/bin/sh
# Runs every benchmark script: run.sh <build folder>. Each must be there and
# succeed; the first failure stops the run with its status.
set -e
BUILD=${1:-build}
HERE=$(dirname "$0")
for s in audio fm framestream pixvert encode; do
    sh "$HERE/bench_$s.sh" "$BUILD"
done
