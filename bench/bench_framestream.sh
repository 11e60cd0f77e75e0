#!/bin/sh
# Frame stream reading against a plain zlib inflate of the same file, and
# against ISA-L's inflate.
#   bench_framestream.sh <build folder> [<runs>]
# Makes the three streams of frame_streams.sh (a moving pattern that
# compresses 110:1, and two of ffmpeg's testsrc2 with noise, mid and hard,
# more like real recordings), then times on each, interleaved, best of
# <runs> (default 5):
#   inflate_plain   zlib inflate of the file to /dev/null, 1 MiB buffers,
#                   zlib's check value (the baseline)
#   inflate_isal    ISA-L's streaming inflate, 1 MiB buffers, its zlib check
#   reelscan        the listing: every pixel inflated, none converted
#   read_frames     every frame through fis_next_frame
#   pixvert         the same size (640x480, average), raw frames to /dev/null
#   reelscan zlib   the listing with MEDIADUMP_INFLATE=zlib: the reader
#                   without its fast decoder
# The ratios use processor time (user + system), which other load on the
# machine disturbs less than wall-clock time; both are shown.
# Targets: reelscan within 0.45 x the baseline on the pattern, 0.50 x on
# mid and hard (aim: within 1.10 x ISA-L alone); pixvert within 1.10 x
# reelscan.
# On a busy machine, pin it to one processor: taskset -c 3 sh bench/bench_framestream.sh build
set -e
BUILD=${1:-build}
RUNS=${2:-5}
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_framestream.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
. "$(dirname "$0")/frame_streams.sh"
ENV=$(command -v env)  # time_best runs a program by its path
make_streams "$DIR" > "$DIR/streams"
while read -r name bytes frames; do
    STREAM=$DIR/$name.reel
    echo "framestream: $name: $bytes bytes of stream, $frames frames of 640x480"
    "$BUILD/bench/time_best" "$RUNS" "$BUILD/bench/inflate_plain" "$STREAM" \
        -- "$BUILD/bench/inflate_isal" "$STREAM" \
        -- "$BUILD/frametools/reelscan" "$STREAM" \
        -- "$BUILD/bench/read_frames" "$STREAM" \
        -- "$BUILD/frametools/pixvert" "$STREAM" /dev/null average 640 480 $STREAM_GAP \
        -- "$ENV" MEDIADUMP_INFLATE=zlib "$BUILD/frametools/reelscan" "$STREAM" > "$DIR/times"
    awk -v s="$name" -v target="$([ "$name" = pattern ] && echo 0.45 || echo 0.50)" '
         { cpu[NR] = $1; wall[NR] = $2 }
         END {
           split("inflate_plain|inflate_isal|reelscan|read_frames|pixvert|reelscan zlib", names, "|")
           for (i = 1; i <= 6; i++) {
             note = i == 3 ? sprintf("  (target %s x)", target) : ""
             printf "framestream: %-7s %-13s cpu %.3f s  %.3f x  %.3f x isal   wall %.3f s  %.3f x%s\n",
                    s, names[i], cpu[i], cpu[i] / cpu[1], cpu[i] / cpu[2], wall[i], wall[i] / wall[1], note
           }
           printf "framestream: %-7s pixvert same size against reelscan: cpu %.3f x   wall %.3f x  (target 1.10 x)\n",
                  s, cpu[5] / cpu[3], wall[5] / wall[3]
           printf "framestream: %-7s reelscan against reelscan with zlib alone: cpu %.3f x\n", s, cpu[3] / cpu[6]
         }' "$DIR/times"
done < "$DIR/streams"

# A frame stamped like a wall clock (1.735 x 10^18 ns), behind 404 million
# advance records: writing it against zlib compressing the same bytes
# (target 2 x), listing it against a plain inflate of it (target 1.3 x).
WALL=$DIR/wall_clock.reel
"$BUILD/bench/time_best" 1 "$BUILD/bench/wall_clock_stream" "$WALL.zlib" zlib \
    -- "$BUILD/bench/wall_clock_stream" "$WALL" writer \
    -- "$BUILD/bench/inflate_plain" "$WALL" -- "$BUILD/frametools/reelscan" "$WALL" |
awk '{ cpu[NR] = $1 }
     END {
       printf "framestream: wall clock stamp: writing cpu %.3f s  %.3f x zlib (%.3f s)  (target 2 x)\n", cpu[2], cpu[2] / cpu[1], cpu[1]
       printf "framestream: wall clock stamp: listing cpu %.3f s  %.3f x inflate_plain (%.3f s)  (target 1.3 x)\n", cpu[4], cpu[4] / cpu[3], cpu[3]
     }'
cmp -s "$WALL" "$WALL.zlib" || { echo "framestream: the writer's stream differs from zlib's"; exit 1; }
