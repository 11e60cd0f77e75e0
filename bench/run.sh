#!/bin/sh
# Runs every benchmark script: run.sh <build folder>
BUILD=${1:-build}
HERE=$(dirname "$0")
for s in "$HERE"/bench_*.sh; do
    [ -f "$s" ] && sh "$s" "$BUILD"
done
exit 0
