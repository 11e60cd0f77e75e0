#!/bin/sh
# Runs the main jobs on bundled sample input: demo.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
mkdir -p "$OUT"
HERE=$(dirname "$0")
for step in audio fm frames pixvert summary; do
    if [ -f "$HERE/demo_$step.sh" ]; then
        sh "$HERE/demo_$step.sh" "$BUILD" "$OUT"
    fi
done
