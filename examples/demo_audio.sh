#!/bin/sh
# The PCM demo: a few seconds of music recorded as a PCM audio dump at
# irregular instants, converted to WAV at 44100 Hz.
#   demo_audio.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
mkdir -p "$OUT"
"$BUILD/examples/make_pcm_demo" "$OUT/pcm_demo.dump"
said=$("$BUILD/audio/sonvert" --input-file="$OUT/pcm_demo.dump" --output-file="$OUT/pcm_demo.wav" \
    --output-format=wav --output-rate=44100 2>&1)
echo "audio: $OUT/pcm_demo.dump: a few seconds of music as a PCM dump sampled at irregular instants ($(wc -c <"$OUT/pcm_demo.dump") bytes)"
echo "audio: $OUT/pcm_demo.wav: converted by sonvert to 44100 Hz 16-bit stereo WAV ($(wc -c <"$OUT/pcm_demo.wav") bytes); sonvert said: $said"
