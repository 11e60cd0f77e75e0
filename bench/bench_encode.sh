#!/bin/sh
# The whole job of encode-recording against its parts, in the same run: the
# mid stream of frame_streams.sh (300 frames of 640x480 testsrc2 with noise,
# 5 s at 60 frames a second, packed at level 9) with 5 s of sound, enlarged
# by Lanczos-3 to 1280x960 and encoded into .mp4 (libx264 -preset veryfast
# -crf 18, AAC). Timed interleaved, best of <runs> (default 3), wall time:
#   job      encode-recording, pixvert and sonvert into ffmpeg through pipes
#   pixvert  pixvert alone, the same export to /dev/null
#   ffmpeg   ffmpeg alone, the same encoding of the same frames and sound,
#            read from files
#   pixvert into a pipe, read by cat: what moving the frames through a pipe
#            costs pixvert's one thread
# Target: the job within 1.3 x the slower of pixvert and ffmpeg alone (on a
# machine with 8 processors or more; ffmpeg's encoder takes several).
# BENCH_STREAMS keeps the streams between runs (see frame_streams.sh).
#   bench_encode.sh <build folder> [<runs>]
set -e
BUILD=${1:-build}
RUNS=${2:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_encode.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
FFMPEG=$(command -v ffmpeg) || { echo "encode: ffmpeg is needed" >&2; exit 1; }
. "$HERE/frame_streams.sh"
make_streams "$DIR" > "$DIR/streams"
BUILD=$(cd "$BUILD" && pwd)
STREAM=$DIR/mid.reel
GAP=$STREAM_GAP
SIZE=1280x960
SONVERT=$BUILD/audio/sonvert PIXVERT=$BUILD/frametools/pixvert REELSCAN=$BUILD/frametools/reelscan
export SONVERT PIXVERT REELSCAN FFMPEG
"$BUILD/bench/audio_make_dump" dump 5 "$DIR/mid.dump"

# The same frames and sound as files, for ffmpeg alone.
"$PIXVERT" "$STREAM" "$DIR/frames.rgb0" lanczos3 1280 960 $GAP > /dev/null
"$SONVERT" --input-file="$DIR/mid.dump" --output-file="$DIR/sound.raw" --output-rate=48000 2> /dev/null
frames=$(($(wc -c < "$DIR/frames.rgb0") / (1280 * 960 * 4)))
# What encode-recording gives ffmpeg, with files for its pipes.
ENCODING="-c:v libx264 -crf 18 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 192k"
"$BUILD/bench/time_best" "$RUNS" \
    "$HERE/../tools/encode-recording" --force --size=$SIZE --framegap=$GAP \
        "$DIR/mid.dump" "$STREAM" "$DIR/job.mp4" \
    -- "$PIXVERT" "$STREAM" /dev/null lanczos3 1280 960 $GAP \
    -- "$FFMPEG" -nostdin -y -v error -f rawvideo -pix_fmt rgb0 -s $SIZE -framerate 60 -itsoffset 0.016666667 \
        -i "$DIR/frames.rgb0" -f s16le -ar 48000 -ch_layout stereo -i "$DIR/sound.raw" \
        -map 0:v -map 1:a -fps_mode passthrough $ENCODING "$DIR/alone.mp4" \
    -- /bin/sh -c "\"\$0\" \"\$1\" - lanczos3 1280 960 $GAP 2>/dev/null | cat >/dev/null" "$PIXVERT" "$STREAM" \
    > "$DIR/times"
awk -v n="$frames" '
    { cpu[NR] = $1; wall[NR] = $2 }
    END {
    slower = wall[2] > wall[3] ? wall[2] : wall[3]
    printf "encode: mid stream, %d frames of 640x480 to 1280x960 lanczos3, x264 veryfast crf 18 + AAC\n", n
    printf "encode: job (encode-recording)  wall %7.3f s  cpu %7.3f s  %.2f x the slower alone (target <= 1.3)\n", wall[1], cpu[1], wall[1] / slower
    printf "encode: pixvert alone           wall %7.3f s  cpu %7.3f s\n", wall[2], cpu[2]
    printf "encode: ffmpeg alone, files     wall %7.3f s  cpu %7.3f s\n", wall[3], cpu[3]
    printf "encode: pixvert + ffmpeg        wall %7.3f s  (one after the other)\n", wall[2] + wall[3]
    printf "encode: pixvert into a pipe     wall %7.3f s  cpu %7.3f s  (read by cat)\n", wall[4], cpu[4]
    }' "$DIR/times"
