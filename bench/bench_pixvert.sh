#!/bin/sh
# pixvert against reelscan (the same stream read without converting) and,
# when it is installed, ffmpeg's scaler on the same frames already inflated.
#   bench_pixvert.sh <build folder> [<runs>]
# Makes the streams of frame_streams.sh. On the pattern (a 10-second 640x480
# stream at 60 frames a second, moving content) it times, interleaved, best
# of <runs> (default 5), output to /dev/null, processor time of the whole
# process (user + system):
#   reelscan                     the baseline for the same-size export
#   pixvert 640x480              same size: target within 1.10 x reelscan
#   pixvert 320x240 average      target within 0.80 x ffmpeg rgb0 area
#   pixvert 1280x960 lanczos3    target within 1.2 x ffmpeg yuv444p lanczos
#                                (aim: within 1.0 x)
#   ffmpeg, one thread, on the frames already inflated, raw in and raw out:
#   rgb0 scale=320:240:flags=area, yuv444p scale=1280:960:flags=lanczos, and
#   for comparison yuv444p area and rgb0 lanczos (the slow one, timed once)
# and the peak memory of each export (from /usr/bin/time -v) against two
# source frames + a whole intermediate (12 * 480 * W) + one destination
# frame + 16 MiB.
# On the mid and hard streams (testsrc2 with noise, like real recordings):
# reelscan and the three exports above against a plain zlib inflate of the
# stream (1 MiB buffers, its check value) and against ISA-L's inflate, all
# in one run, and the area shrink once more with MEDIADUMP_INFLATE=zlib. Targets: pixvert at the same size within 1.10 x reelscan; on
# mid, the area shrink within 0.55 x and the Lanczos-3 enlargement within
# 0.85 x the plain inflate. With the peak memory of reelscan and each export.
# On a busy machine, pin it to one processor: taskset -c 3 sh bench/bench_pixvert.sh build
set -e
BUILD=${1:-build}
RUNS=${2:-5}
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_pixvert.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
. "$(dirname "$0")/frame_streams.sh"
make_streams "$DIR" > "$DIR/streams"
GAP=$STREAM_GAP
FRAMES=600
STREAM=$DIR/pattern.reel
PIXVERT=$(cd "$BUILD" && pwd)/frametools/pixvert
REELSCAN=$(cd "$BUILD" && pwd)/frametools/reelscan
TIME_BEST=$BUILD/bench/time_best
written=$("$PIXVERT" "$STREAM" /dev/null average 64 48 $GAP | wc -l)
echo "pixvert: $(wc -c < "$STREAM") bytes of stream, $FRAMES frames of 640x480 at 60 frames/s, $written destination frames per export"

# Peak resident memory in KiB.
peak() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$@" 2>&1 > /dev/null | awk -F: '/Maximum resident/ { print $2 + 0 }'
    else
        echo 0
    fi
}

# Two source frames, a whole intermediate (12 * SH * W), one destination
# frame and 16 MiB, in KiB.
budget() {
    echo $(( (2 * 640 * 480 * 4 + 12 * 480 * $1 + $1 * $2 * 4) / 1024 + 16384 ))
}

same_kb=$(peak "$PIXVERT" "$STREAM" /dev/null average 640 480 $GAP)
up_kb=$(peak "$PIXVERT" "$STREAM" /dev/null lanczos3 1280 960 $GAP)
down_kb=$(peak "$PIXVERT" "$STREAM" /dev/null average 320 240 $GAP)

PIX="$PIXVERT $STREAM /dev/null"
FFMPEG=$(command -v ffmpeg || true)
if [ -z "$FFMPEG" ]; then
    echo "pixvert: ffmpeg is not installed: no ffmpeg figures"
    "$TIME_BEST" "$RUNS" "$REELSCAN" "$STREAM" -- $PIX average 640 480 $GAP \
        -- $PIX average 320 240 $GAP -- $PIX lanczos3 1280 960 $GAP > "$DIR/times"
else
    # The same frames pixvert reads, inflated once: rgb0, and yuv444p made
    # from that by ffmpeg.
    RGB=$DIR/640x480.rgb0
    YUV=$DIR/640x480.yuv444p
    "$PIXVERT" "$STREAM" "$RGB" average 640 480 $GAP > /dev/null
    "$FFMPEG" -v error -f rawvideo -pix_fmt rgb0 -s 640x480 -i "$RGB" \
        -f rawvideo -pix_fmt yuv444p -y "$YUV"
    FF="$FFMPEG -v error -threads 1 -filter_threads 1 -f rawvideo -s 640x480"
    "$TIME_BEST" "$RUNS" "$REELSCAN" "$STREAM" -- $PIX average 640 480 $GAP \
        -- $PIX average 320 240 $GAP -- $PIX lanczos3 1280 960 $GAP \
        -- $FF -pix_fmt rgb0 -i "$RGB" -vf scale=320:240:flags=area -f rawvideo -pix_fmt rgb0 -y /dev/null \
        -- $FF -pix_fmt yuv444p -i "$YUV" -vf scale=1280:960:flags=lanczos -f rawvideo -pix_fmt yuv444p -y /dev/null \
        -- $FF -pix_fmt yuv444p -i "$YUV" -vf scale=320:240:flags=area -f rawvideo -pix_fmt yuv444p -y /dev/null \
        > "$DIR/times"
    "$TIME_BEST" 1 $FF -pix_fmt rgb0 -i "$RGB" -vf scale=1280:960:flags=lanczos -f rawvideo \
        -pix_fmt rgb0 -y /dev/null >> "$DIR/times"
fi

# One line of times a command, in the order above: processor, wall.
awk -v n="$written" -v same_kb="$same_kb" -v up_kb="$up_kb" -v down_kb="$down_kb" \
    -v same_budget="$(budget 640 480)" -v up_budget="$(budget 1280 960)" \
    -v down_budget="$(budget 320 240)" '
    { cpu[NR] = $1; wall[NR] = $2 }
    END {
    line("reelscan", 1, "")
    line("pixvert 640x480 (same)", 2, sprintf("  %.2f x reelscan (target <= 1.10)", cpu[2] / cpu[1]))
    if (NR > 4) {
        line("pixvert 320x240 average", 3, sprintf("  %.2f x ffmpeg rgb0 area (target <= 0.80)", cpu[3] / cpu[5]))
        line("pixvert 1280x960 lanczos3", 4, sprintf("  %.2f x ffmpeg yuv444p lanczos (target <= 1.2, aim <= 1.0), %.2f x ffmpeg rgb0 lanczos", cpu[4] / cpu[6], cpu[4] / cpu[8]))
        line("ffmpeg rgb0 320x240 area", 5, "")
        line("ffmpeg yuv444p 1280x960 lanczos", 6, "")
        line("ffmpeg yuv444p 320x240 area", 7, "")
        line("ffmpeg rgb0 1280x960 lanczos", 8, "  (one run)")
    } else {
        line("pixvert 320x240 average", 3, "")
        line("pixvert 1280x960 lanczos3", 4, "")
    }
    printf "pixvert: peak memory 640x480 %d KiB (budget %d), 1280x960 %d KiB (budget %d), 320x240 %d KiB (budget %d)\n", same_kb, same_budget, up_kb, up_budget, down_kb, down_budget
    }
    function line(name, i, note) {
        printf "pixvert: %-32s cpu %7.3f s  wall %7.3f s  %6.0f frames/s%s\n", name, cpu[i], wall[i], n / cpu[i], note
    }' "$DIR/times"
"$BUILD/bench/pixvert_resize" 50 | sed 's/^/pixvert: /'

# The streams like real recordings: the exports against the decoders alone.
for name in mid hard; do
    S=$DIR/$name.reel
    n=$("$PIXVERT" "$S" /dev/null average 64 48 $GAP | wc -l)
    "$TIME_BEST" "$RUNS" "$BUILD/bench/inflate_plain" "$S" -- "$BUILD/bench/inflate_isal" "$S" \
        -- "$REELSCAN" "$S" -- "$PIXVERT" "$S" /dev/null average 640 480 $GAP \
        -- "$PIXVERT" "$S" /dev/null average 320 240 $GAP \
        -- "$PIXVERT" "$S" /dev/null lanczos3 1280 960 $GAP \
        -- "$(command -v env)" MEDIADUMP_INFLATE=zlib "$PIXVERT" "$S" /dev/null average 320 240 $GAP > "$DIR/times-$name"
    kb="$(peak "$REELSCAN" "$S") $(peak "$PIXVERT" "$S" /dev/null average 640 480 $GAP)"
    kb="$kb $(peak "$PIXVERT" "$S" /dev/null average 320 240 $GAP)"
    kb="$kb $(peak "$PIXVERT" "$S" /dev/null lanczos3 1280 960 $GAP)"
    awk -v s="$name" -v n="$n" -v kb="$kb" '
        { cpu[NR] = $1; wall[NR] = $2 }
        END {
        split(kb, peak, " ")
        split("inflate_plain|inflate_isal|reelscan|pixvert 640x480 (same)|pixvert 320x240 average|pixvert 1280x960 lanczos3|320x240, zlib alone", names, "|")
        for (i = 1; i <= 7; i++) {
            note = ""
            if (i == 4)
                note = sprintf("  %.2f x reelscan (target <= 1.10)", cpu[4] / cpu[3])
            if (i == 5 && s == "mid")
                note = "  (target <= 0.55 x plain)"
            if (i == 6 && s == "mid")
                note = "  (target <= 0.85 x plain)"
            if (i >= 3 && i <= 6)
                note = sprintf("  peak %d KiB%s", peak[i - 2], note)
            if (i == 7)
                note = sprintf("  (MEDIADUMP_INFLATE=zlib; the fast decoder takes %.2f x of this)", cpu[5] / cpu[7])
            printf "pixvert: %-4s %-26s cpu %7.3f s  %.3f x plain  %.3f x isal  %6.0f frames/s%s\n",
                   s, names[i], cpu[i], cpu[i] / cpu[1], cpu[i] / cpu[2], n / cpu[i], note
        }
        }' "$DIR/times-$name"
done
