#!/bin/sh
# Runs the main jobs on bundled sample input: demo.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
mkdir -p "$OUT"
HERE=$(dirname "$0")
# Every step must be there; a missing one stops the demo.
for step in audio fm frames pixvert summary; do
    sh "$HERE/demo_$step.sh" "$BUILD" "$OUT"
done
