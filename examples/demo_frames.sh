#!/bin/sh
# Frame streams: a generated moving picture, packed by reelpack into a frame
# stream and listed by reelscan. demo_frames.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
W=256
H=192
GAP=33333333 # 30 frames a second
mkdir -p "$OUT"
"$BUILD/examples/make_frames_demo" "$OUT/frames.rgbx" $W $H 90
"$BUILD/frametools/reelpack" "$OUT/frames.rgbx" "$OUT/frames.reel" $W $H $GAP
"$BUILD/frametools/reelscan" "$OUT/frames.reel" > "$OUT/frames.reelscan.txt"
echo "frames: $OUT/frames.rgbx: 90 raw RGBx frames of ${W}x${H} ($(wc -c < "$OUT/frames.rgbx") bytes)"
echo "frames: $OUT/frames.reel: the same as a frame stream, one every $GAP ns ($(wc -c < "$OUT/frames.reel") bytes)"
echo "frames: $OUT/frames.reelscan.txt: its listing by reelscan ($(wc -l < "$OUT/frames.reelscan.txt") lines):"
head -n 2 "$OUT/frames.reelscan.txt" | sed 's/^/    /'
echo "    ..."
tail -n 1 "$OUT/frames.reelscan.txt" | sed 's/^/    /'
