#!/bin/sh
# The PCM demo: a few seconds of music recorded as a PCM audio dump at
# irregular instants, converted to WAV at 44100 Hz.
#   demo_audio.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
mkdir -p "$OUT"
"$BUILD/examples/make_pcm_demo" "$OUT/pcm_demo.dump"
"$BUILD/audio/sonvert" --input-file="$OUT/pcm_demo.dump" --output-file="$OUT/pcm_demo.wav" \
    --output-format=wav --output-rate=44100
echo "audio: wrote $OUT/pcm_demo.dump ($(wc -c <"$OUT/pcm_demo.dump") bytes of PCM dump)"
echo "audio: wrote $OUT/pcm_demo.wav ($(wc -c <"$OUT/pcm_demo.wav") bytes, 44100 Hz 16-bit stereo WAV)"
