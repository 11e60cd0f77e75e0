# The frame streams of the frame benchmarks, sourced by bench_framestream.sh
# and bench_pixvert.sh (which set BUILD). make_streams <folder> makes, all
# 640x480 at 60 frames a second, packed by reelpack (level 9):
#   pattern  600 frames of make_frames_demo's moving picture, which
#            compresses about 110:1, as few recordings do
#   mid      300 frames of ffmpeg's testsrc2 with noise=alls=6:allf=t,
#            about 2.4:1
#   hard     the same with noise=alls=20:allf=t, about 1.8:1
# and prints a line for each: name, bytes, frames. Where BENCH_STREAMS names
# a folder, the streams are kept there and made only when missing.
STREAM_NAMES="pattern mid hard"
STREAM_GAP=16666667

make_streams() {
    if [ -n "${BENCH_STREAMS:-}" ]; then
        mkdir -p "$BENCH_STREAMS"
        [ -f "$BENCH_STREAMS/hard.reel" ] || pack_streams "$BENCH_STREAMS"
        for s in $STREAM_NAMES; do ln -sf "$(cd "$BENCH_STREAMS" && pwd)/$s.reel" "$1/$s.reel"; done
    else
        pack_streams "$1"
    fi
    for s in $STREAM_NAMES; do
        echo "$s $(wc -c < "$1/$s.reel") $("$BUILD/frametools/reelscan" "$1/$s.reel" | wc -l)"
    done
}

pack_streams() {
    command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is needed for the realistic streams" >&2; return 1; }
    "$BUILD/examples/make_frames_demo" /dev/stdout 640 480 600 |
        "$BUILD/frametools/reelpack" /dev/stdin "$1/pattern.reel" 640 480 $STREAM_GAP
    for s in mid:6 hard:20; do
        ffmpeg -v error -f lavfi -i "testsrc2=size=640x480:rate=60,noise=alls=${s#*:}:allf=t" \
            -frames:v 300 -f rawvideo -pix_fmt rgb0 - |
            "$BUILD/frametools/reelpack" /dev/stdin "$1/${s%%:*}.reel" 640 480 $STREAM_GAP
    done
}
