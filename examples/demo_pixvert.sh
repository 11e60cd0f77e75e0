#!/bin/sh
# pixvert: the demo frame stream (made by demo_frames.sh, 256x192 at 30
# frames a second) exported as raw RGBx at 320x240, 25 frames a second,
# resized with lanczos3. demo_pixvert.sh <build folder> <output folder>
set -e
BUILD=$1
OUT=$2
IN=$OUT/frames.reel
W=320
H=240
GAP=40000000 # 25 frames a second
if [ ! -f "$IN" ]; then
    echo "pixvert: $IN is missing (demo_frames.sh makes it); nothing exported"
    exit 0
fi
"$BUILD/frametools/pixvert" "$IN" "$OUT/frames_${W}x${H}.rgbx" lanczos3 $W $H $GAP \
    > "$OUT/frames_${W}x${H}.pixvert.txt"
n=$(wc -l < "$OUT/frames_${W}x${H}.pixvert.txt")
echo "pixvert: $OUT/frames_${W}x${H}.rgbx: $n raw RGBx frames of ${W}x${H}, 25 frames/s, lanczos3 ($(wc -c < "$OUT/frames_${W}x${H}.rgbx") bytes)"
echo "pixvert: $OUT/frames_${W}x${H}.pixvert.txt: its progress lines:"
head -n 2 "$OUT/frames_${W}x${H}.pixvert.txt" | sed 's/^/    /'
echo "    ..."
tail -n 1 "$OUT/frames_${W}x${H}.pixvert.txt" | sed 's/^/    /'
echo "pixvert: to watch or encode it: ffmpeg -f rawvideo -pix_fmt rgb0 -s ${W}x${H} -r 25 -i $OUT/frames_${W}x${H}.rgbx ..."
