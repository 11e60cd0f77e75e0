#!/bin/sh
# pixvert against reelscan (the same stream read without converting) and,
# when it is installed, ffmpeg's scaler on the same frames already inflated.
#   bench_pixvert.sh <build folder> [<runs>]
# Makes a 10-second 640x480 stream at 60 frames a second (moving content),
# then times, best of <runs> rounds (default 5; ffmpeg, much slower, 2), in
# the same run, output to /dev/null:
#   reelscan                 the baseline for the same-size export
#   pixvert 640x480          same size: target within 1.3 x reelscan
#   pixvert 1280x960 lanczos3   target at least 4 x as fast as ffmpeg lanczos
#   pixvert 320x240 average     target no slower than ffmpeg area
# (ffmpeg: one thread, raw rgb0 frames of 640x480 already inflated, scale
# with flags=lanczos and flags=area, raw rgb0 out),
# and the peak memory of each export (from /usr/bin/time -v) against two
# source frames + the intermediate + one destination frame + 16 MiB.
set -e
BUILD=${1:-build}
RUNS=${2:-5}
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_pixvert.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
GAP=16666667
FRAMES=600
STREAM=$DIR/640x480x600.reel
PIXVERT=$BUILD/frametools/pixvert
"$BUILD/examples/make_frames_demo" /dev/stdout 640 480 $FRAMES |
    "$BUILD/frametools/reelpack" /dev/stdin "$STREAM" 640 480 $GAP
echo "pixvert: $(wc -c < "$STREAM") bytes of stream, $FRAMES frames of 640x480 at 60 frames/s"

# Wall-clock seconds of one run of a command, output to /dev/null.
seconds() {
    s=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "bench_pixvert: $1 failed" >&2; exit 1; }
    e=$(date +%s.%N)
    awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'
}

# The cases run round-robin, $RUNS rounds, and each keeps its best time, so
# that a change of load on the machine hits all of them alike.
CASES="scan same up down"
run_case() {
    case $1 in
    scan) seconds "$BUILD/frametools/reelscan" "$STREAM" ;;
    same) seconds "$PIXVERT" "$STREAM" /dev/null average 640 480 $GAP ;;
    up) seconds "$PIXVERT" "$STREAM" /dev/null lanczos3 1280 960 $GAP ;;
    down) seconds "$PIXVERT" "$STREAM" /dev/null average 320 240 $GAP ;;
    ff_up) seconds "$FFMPEG" -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt rgb0 \
        -s 640x480 -i "$RAW" -vf scale=1280:960:flags=lanczos -f rawvideo -pix_fmt rgb0 -y /dev/null ;;
    ff_down) seconds "$FFMPEG" -v error -threads 1 -filter_threads 1 -f rawvideo -pix_fmt rgb0 \
        -s 640x480 -i "$RAW" -vf scale=320:240:flags=area -f rawvideo -pix_fmt rgb0 -y /dev/null ;;
    esac
}

# Peak resident memory in KiB.
peak() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }'
    else
        echo 0
    fi
}

# Two source frames, the intermediate (12 * SH * W), one destination frame
# and 16 MiB, in KiB.
budget() {
    echo $(( (2 * 640 * 480 * 4 + 12 * 480 * $1 + $1 * $2 * 4) / 1024 + 16384 ))
}

same_kb=$(peak "$PIXVERT" "$STREAM" /dev/null average 640 480 $GAP)
up_kb=$(peak "$PIXVERT" "$STREAM" /dev/null lanczos3 1280 960 $GAP)
down_kb=$(peak "$PIXVERT" "$STREAM" /dev/null average 320 240 $GAP)
written=$("$PIXVERT" "$STREAM" /dev/null average 64 48 $GAP | wc -l)

FFMPEG=$(command -v ffmpeg || true)
if [ -n "$FFMPEG" ]; then
    RAW=$DIR/640x480.rgbx
    "$PIXVERT" "$STREAM" "$RAW" average 640 480 $GAP > /dev/null
    CASES="$CASES ff_up ff_down"
fi

round=0
while [ $round -lt "$RUNS" ]; do
    for c in $CASES; do
        case $c in ff_*) [ $round -ge 2 ] && continue ;; esac
        t=$(run_case $c)
        eval "old=\${best_$c:-}"
        if [ -z "$old" ] || awk -v t="$t" -v o="$old" 'BEGIN { exit !(t < o) }'; then
            eval "best_$c=$t"
        fi
    done
    round=$((round + 1))
done
scan=$best_scan same=$best_same up=$best_up down=$best_down
ff_up=${best_ff_up:-} ff_down=${best_ff_down:-}

awk -v n="$written" -v scan="$scan" -v same="$same" -v up="$up" -v down="$down" \
    -v ff_up="$ff_up" -v ff_down="$ff_down" \
    -v same_kb="$same_kb" -v up_kb="$up_kb" -v down_kb="$down_kb" \
    -v same_budget="$(budget 640 480)" -v up_budget="$(budget 1280 960)" \
    -v down_budget="$(budget 320 240)" 'BEGIN {
    printf "pixvert: %d destination frames per export\n", n
    printf "pixvert: reelscan                  %7.3f s  %6.0f frames/s\n", scan, n / scan
    printf "pixvert: pixvert 640x480 (same)    %7.3f s  %6.0f frames/s  %.2f x reelscan (target <= 1.3)\n", same, n / same, same / scan
    printf "pixvert: pixvert 1280x960 lanczos3 %7.3f s  %6.0f frames/s", up, n / up
    if (ff_up != "") printf "  %.2f x ffmpeg lanczos (target <= 0.25)", up / ff_up
    printf "\n"
    printf "pixvert: pixvert 320x240 average   %7.3f s  %6.0f frames/s", down, n / down
    if (ff_down != "") printf "  %.2f x ffmpeg area (target <= 1.0)", down / ff_down
    printf "\n"
    if (ff_up != "") {
        printf "pixvert: ffmpeg 1280x960 lanczos   %7.3f s  %6.0f frames/s (frames already inflated)\n", ff_up, n / ff_up
        printf "pixvert: ffmpeg 320x240 area       %7.3f s  %6.0f frames/s (frames already inflated)\n", ff_down, n / ff_down
    } else {
        printf "pixvert: ffmpeg is not installed: no ffmpeg figures\n"
    }
    printf "pixvert: peak memory 640x480 %d KiB (budget %d), 1280x960 %d KiB (budget %d), 320x240 %d KiB (budget %d)\n", same_kb, same_budget, up_kb, up_budget, down_kb, down_budget
}'
"$BUILD/bench/pixvert_resize" 50 | sed 's/^/pixvert: /'
