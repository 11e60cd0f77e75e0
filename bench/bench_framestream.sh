#!/bin/sh
# Frame stream reading against a plain zlib inflate of the same file.
#   bench_framestream.sh <build folder> [<runs>]
# Makes a 10-second 640x480 stream at 60 frames a second (moving content,
# level 9), then times, interleaved, best of <runs> (default 7):
#   inflate_plain   zlib inflate of the file to /dev/null, 1 MiB buffers,
#                   zlib's check value (the baseline)
#   reelscan        the listing: every pixel inflated, none converted
#   read_frames     every frame through fis_next_frame
#   pixvert         the same size (640x480, average), raw frames to /dev/null
# The ratios use processor time (user + system), which other load on the
# machine disturbs less than wall-clock time; both are shown.
# Targets: reelscan within 0.70 x the baseline, pixvert within 1.15 x
# reelscan.
# On a busy machine, pin it to one processor: taskset -c 3 sh bench/bench_framestream.sh build
set -e
BUILD=${1:-build}
RUNS=${2:-7}
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_framestream.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
STREAM=$DIR/640x480x600.reel
"$BUILD/examples/make_frames_demo" /dev/stdout 640 480 600 |
    "$BUILD/frametools/reelpack" /dev/stdin "$STREAM" 640 480 16666667
echo "framestream: $(wc -c < "$STREAM") bytes of stream, 600 frames of 640x480 (737280000 bytes of pixels)"
"$BUILD/bench/time_best" "$RUNS" "$BUILD/bench/inflate_plain" "$STREAM" \
    -- "$BUILD/frametools/reelscan" "$STREAM" \
    -- "$BUILD/bench/read_frames" "$STREAM" \
    -- "$BUILD/frametools/pixvert" "$STREAM" /dev/null average 640 480 16666667 |
awk 'NR == 1 { bc = $1; bw = $2 }
     NR == 2 { sc = $1; sw = $2 }
     { name = NR == 1 ? "inflate_plain" : NR == 2 ? "reelscan     " : NR == 3 ? "read_frames  " : "pixvert      "
       target = NR == 2 ? "  (target 0.70 x)" : ""
       printf "framestream: %s cpu %.3f s  %.3f x   wall %.3f s  %.3f x%s\n", name, $1, $1 / bc, $2, $2 / bw, target }
     END { printf "framestream: pixvert same size against reelscan: cpu %.3f x   wall %.3f x  (target 1.15 x)\n", $1 / sc, $2 / sw }'
