#!/bin/sh
# The FM chip model on three scenes (bench/fm_make_dump.cpp): the dense
# 9-channel tune, the worst case (OPL3, 15 melodic channels and the rhythm
# section, every operator sounding) and a decaying scene (notes struck and
# left to fade). Each is a dump of FM_BENCH_SECONDS (120) seconds, and the
# figure is the whole-process processor time of
#   sonvert --input-file=<dump> --input-format=fm --output-file=<raw> --output-format=raw
# (best of FM_BENCH_RUNS, 3) as a multiple of real time. Targets: the dense
# tune 600 times real time, the worst case 350. Each scene runs again with
# the plain paths only (MEDIADUMP_CPU=plain), as on a processor without
# AVX2, and with the reference renderer alone (MEDIADUMP_FM=reference),
# whose time over the accelerator's is the ratio printed; every output must
# be the same bytes. Then the chip model alone
# (bench/fm_render, one adlib_getsample call per frame) on the demo tune.
# FM_BENCH_BASELINE names another sonvert (a copy of an earlier build) to
# time in the same runs, interleaved: the scenes' times are then also given
# as ratios to it, and its output must be the same bytes.
#   sh bench/bench_fm.sh <build folder>
set -e
BUILD=${1:-build}
SONVERT=$BUILD/audio/sonvert
MAKE_DUMP=$BUILD/bench/fm_make_dump
RENDER=$BUILD/bench/fm_render
MAKE_TUNE=$BUILD/examples/make_fm_demo
TIME_BEST=$BUILD/bench/time_best
DURATION=${FM_BENCH_SECONDS:-120}
RUNS=${FM_BENCH_RUNS:-3}
for p in "$SONVERT" "$MAKE_DUMP" "$RENDER" "$MAKE_TUNE" "$TIME_BEST"; do
    [ -x "$p" ] || { echo "bench_fm: $p is not built"; exit 1; }
done
BASELINE=${FM_BENCH_BASELINE:-}
if [ -n "$BASELINE" ]; then
    [ -x "$BASELINE" ] || { echo "bench_fm: the baseline $BASELINE is not a program"; exit 1; }
fi
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_fm.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM

echo "bench_fm: sonvert --input-format=fm on $DURATION s dumps at 44100 Hz, raw output, processor time, best of $RUNS runs"
# scene <name> <target multiple, 0 for none>
scene() {
    "$MAKE_DUMP" "$1" "$DURATION" "$DIR/$1.dump"
    name=$1 target=$2
    # sonvert, sonvert on the plain paths, sonvert with the reference
    # renderer alone, and the baseline if there is one.
    times=$(
        set -- "$SONVERT" --input-file="$DIR/$name.dump" --input-format=fm \
            --output-file="$DIR/$name.raw" --output-format=raw \
            -- /usr/bin/env MEDIADUMP_CPU=plain "$SONVERT" --input-file="$DIR/$name.dump" \
            --input-format=fm --output-file="$DIR/$name.plain.raw" --output-format=raw \
            -- /usr/bin/env MEDIADUMP_FM=reference "$SONVERT" --input-file="$DIR/$name.dump" \
            --input-format=fm --output-file="$DIR/$name.ref.raw" --output-format=raw
        [ -z "$BASELINE" ] || set -- "$@" -- "$BASELINE" --input-file="$DIR/$name.dump" \
            --input-format=fm --output-file="$DIR/$name.base.raw" --output-format=raw
        "$TIME_BEST" "$RUNS" "$@"
    )
    set -- $times
    if [ -n "$BASELINE" ]; then
        cmp -s "$DIR/$name.raw" "$DIR/$name.base.raw" ||
            { echo "bench_fm: $name: the baseline gave other bytes"; exit 1; }
    fi
    cmp -s "$DIR/$name.raw" "$DIR/$name.plain.raw" ||
        { echo "bench_fm: $name: the plain paths gave other bytes"; exit 1; }
    cmp -s "$DIR/$name.raw" "$DIR/$name.ref.raw" ||
        { echo "bench_fm: $name: the reference renderer gave other bytes"; exit 1; }
    awk -v n="$name" -v t="$target" -v d="$DURATION" -v cpu="$1" -v plain="$3" -v ref="$5" \
        -v base="${7:-0}" 'BEGIN {
        x = d / cpu; p = d / plain
        verdict = t > 0 ? sprintf(", target %dx: %s", t, x >= t ? "met" : "NOT met") : ""
        printf "  %-6s %7.3f s, %5.0fx real time%s; plain paths %7.3f s, %5.0fx\n", n, cpu, x, verdict, plain, p
        printf "         reference %7.3f s, %5.0fx real time; reference / accelerator %.2f, plain paths %.2f\n", ref, d / ref, ref / cpu, ref / plain
        if (base > 0)
            printf "         baseline %7.3f s, %5.0fx real time; baseline / sonvert %.3f\n", base, d / base, base / cpu }'
    rm -f "$DIR/$name.raw" "$DIR/$name.plain.raw" "$DIR/$name.ref.raw" "$DIR/$name.base.raw"
}
scene dense 600
scene worst 350
scene decay 0

"$MAKE_TUNE" "$DIR/tune.dump"
echo "bench_fm: the chip model alone on the demo tune, one frame per call"
line=$("$RENDER" "$DIR/tune.dump" "$DURATION" "$RUNS")
echo "  demo tune: ${line#*: }"
line=$("$RENDER" "$DIR/tune.dump" "$DURATION" "$RUNS" plain)
echo "  demo tune, plain paths: ${line#*: }"
exit 0
