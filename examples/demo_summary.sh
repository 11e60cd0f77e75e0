#!/bin/sh
# The last step of the demo: one line for every file in the output folder,
# with where it is, its size and its length as read from the file itself;
# then, when ffmpeg is installed, the commands that make a playable video
# of the frame stream and the sound. demo_summary.sh <build folder> <output folder>
BUILD=$1
OUT=$2

# Unsigned little-endian number of $3 bytes at offset $2 of file $1.
le() {
    od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = NF; i >= 1; i--) v = v * 256 + $i }
        END { printf "%.0f\n", v }'
}

size() {
    wc -c <"$1" | awk '{ b = $1
        if (b >= 1048576) printf "%.1f MiB\n", b / 1048576
        else if (b >= 1024) printf "%.1f KiB\n", b / 1024
        else printf "%d bytes\n", b }'
}

seconds() {
    awk -v n="$1" -v d="$2" 'BEGIN { printf "%.3f s\n", n / d }'
}

wav() {
    rate=$(le "$1" 24 4) channels=$(le "$1" 22 2) bits=$(le "$1" 34 2) data=$(le "$1" 40 4)
    # A piece that was never finished still holds the provisional size.
    [ "$data" = 4294967295 ] && data=$(($(wc -c <"$1") - 44))
    frames=$((data / (channels * bits / 8)))
    echo "WAV, $rate Hz, $channels x $bits bits, $frames frames, $(seconds "$frames" "$rate")"
}

# The listing of a frame stream: frames, size, first and last time stamp.
reel() {
    "$BUILD/frametools/reelscan" "$1" 2>/dev/null | awk '
        { n++; split($3, s, /[*,]/); t = $6; sub(/\.$/, "", t); if (n == 1) { w = s[1]; h = s[2]; t0 = t } }
        n == 2 { gap = t - t0 }
        END { if (n == 0) print "frame stream, no frames"
              else printf "frame stream, %d frames of %dx%d, stamped %.3f to %.3f s, one every %.0f ns\n",
                          n, w, h, t0 / 1e9, t / 1e9, gap }'
}

# An audio dump: records and the time of the last one.
dump() {
    od -An -v -tu1 "$1" | awk '
        { for (i = 1; i <= NF; i++) {
              b[k++] = $i
              if (k == 4 && b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) { t += 4294967295; k = 0 }
              else if (k == 8) { t += ((b[0] * 256 + b[1]) * 256 + b[2]) * 256 + b[3]; n++; k = 0 } } }
        END { printf "audio dump, %d event records, the last at %.3f s\n", n, t / 1e9 }'
}

# Raw RGBx frames: the size comes from the name (..._<w>x<h>.rgbx) or from
# the frame stream of the same name.
rgbx() {
    base=${1%.rgbx}
    wh=$(echo "${base##*_}" | sed -n 's/^\([0-9][0-9]*\)x\([0-9][0-9]*\)$/\1 \2/p')
    [ -z "$wh" ] && [ -f "$base.reel" ] &&
        wh=$("$BUILD/frametools/reelscan" "$base.reel" 2>/dev/null | sed -n '1s/.*: \([0-9]*\)\*\([0-9]*\),.*/\1 \2/p')
    if [ -n "$wh" ]; then
        set -- "$1" $wh
        echo "raw RGBx, $(($(wc -c <"$1") / ($2 * $3 * 4))) frames of $2x$3"
    else
        echo "raw RGBx frames"
    fi
}

describe() {
    case $1 in
        *.wav | *.wav.[0-9]*) wav "$1" ;;
        *.reel) reel "$1" ;;
        *.dump) dump "$1" ;;
        *.rgbx) rgbx "$1" ;;
        *.raw) echo "raw 16-bit stereo PCM, $(($(wc -c <"$1") / 4)) frames" ;;
        *.txt) echo "text, $(wc -l <"$1" | tr -d ' ') lines" ;;
        *.mkv | *.mp4)
            command -v ffprobe >/dev/null 2>&1 &&
                echo "video, $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1") s" ;;
        *) echo "" ;;
    esac
}

echo "summary: the demo wrote into $OUT/:"
width=0
for f in "$OUT"/*; do
    [ -f "$f" ] && [ ${#f} -gt $width ] && width=${#f}
done
for f in "$OUT"/*; do
    [ -f "$f" ] || continue
    printf "    %-${width}s %10s  %s\n" "$f" "$(size "$f")" "$(describe "$f")"
done

# The video: the first frame stream at its own size and frame gap, and
# every WAV (not the later pieces) as a sound track.
stream=$(ls "$OUT"/*.reel 2>/dev/null | head -n 1)
wavs=$(ls "$OUT"/*.wav 2>/dev/null)
[ -n "$stream" ] && [ -n "$wavs" ] || exit 0
if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "summary: with ffmpeg installed, this step prints the commands that make a video of them"
    exit 0
fi
set -- $("$BUILD/frametools/reelscan" "$stream" | awk '
    NR == 1 { split($3, s, /[*,]/); t0 = $6 }
    NR == 2 { t1 = $6 }
    END { w = s[1] - s[1] % 2; h = s[2] - s[2] % 2; print w, h, (NR > 1 && t1 > t0) ? t1 - t0 : 40000000 }')
W=$1 H=$2 GAP=$3
inputs= maps=
n=1
for w in $wavs; do
    inputs="$inputs -i $w"
    maps="$maps -map $n:a"
    n=$((n + 1))
done
echo "summary: a playable video of $stream (${W}x${H}, a frame every $GAP ns), each WAV a sound track:"
echo "    mkfifo $OUT/video.pipe"
echo "    $BUILD/frametools/pixvert $stream $OUT/video.pipe lanczos3 $W $H $GAP > /dev/null &"
# The frames lie one frame gap later than the raw input's count says.
offset=$(awk -v gap="$GAP" 'BEGIN { printf "%.9g", gap / 1e9 }')
echo "    ffmpeg -f rawvideo -pix_fmt rgb0 -s ${W}x${H} -framerate 1000000000/$GAP -itsoffset $offset -i $OUT/video.pipe$inputs \\"
echo "           -map 0:v$maps -c:v libx264 -pix_fmt yuv420p -c:a flac -y $OUT/demo.mkv"
echo "    wait; rm $OUT/video.pipe"
