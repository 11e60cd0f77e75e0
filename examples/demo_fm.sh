#!/bin/sh
# The FM tune: make_fm_demo writes a dump of FM chip commands, sonvert
# renders it with its chip model to a 44.1 kHz WAV file.
#   demo_fm.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
mkdir -p "$OUT"
"$BUILD/examples/make_fm_demo" "$OUT/fm_tune.dump"
said=$("$BUILD/audio/sonvert" --input-file="$OUT/fm_tune.dump" --input-format=fm \
    --output-file="$OUT/fm_tune.wav" --output-format=wav 2>&1)
records=$(($(wc -c < "$OUT/fm_tune.dump") / 8))
frames=$((($(wc -c < "$OUT/fm_tune.wav") - 44) / 4))
echo "fm: $OUT/fm_tune.dump: an FM tune, $records register writes and commands"
echo "fm: $OUT/fm_tune.wav: rendered by sonvert, $frames stereo frames at 44100 Hz" \
    "($(awk -v f=$frames 'BEGIN { printf "%.2f", f / 44100 }') s); sonvert said: $said"
