#!/bin/sh
# The FM chip model on ten minutes at 44100 Hz, one adlib_getsample call with
# a count of 1 per frame: the demo tune played again and again, and the worst
# case (OPL3 mode, all 18 channels keyed with feedback, vibrato and tremolo,
# and the rhythm section). Targets: the tune 500 times faster than real
# time, the worst case 150 times.
#   sh bench/bench_fm.sh <build folder>
# FM_BENCH_SECONDS (600) sets the duration, FM_BENCH_RUNS (3) the runs; the
# best run counts. The worst case runs a second time with the plain
# one-lane operator steps only.
set -e
BUILD=${1:-build}
RENDER=$BUILD/bench/fm_render
MAKE_TUNE=$BUILD/examples/make_fm_demo
DURATION=${FM_BENCH_SECONDS:-600}
RUNS=${FM_BENCH_RUNS:-3}
for p in "$RENDER" "$MAKE_TUNE"; do
    [ -x "$p" ] || { echo "bench_fm: $p is not built"; exit 1; }
done
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_fm.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM

"$MAKE_TUNE" "$DIR/tune.dump"
echo "bench_fm: $DURATION s of audio at 44100 Hz, one frame per call, best of $RUNS runs"

# run <label> <target multiple> <fm_render input> [plain]
run() {
    line=$("$RENDER" "$3" "$DURATION" "$RUNS" $4)
    echo "  $1: ${line#*: }"
    echo "$line" | awk -v l="$1" -v t="$2" '{ for (i = 1; i <= NF; i++) if ($i ~ /x$/ && $(i + 1) == "real") x = $i + 0 }
        END { printf "  target %s, %dx real time: %s\n", l, t, (x >= t ? "met" : "NOT met") }'
}
run "demo tune" 500 "$DIR/tune.dump"
run "worst case" 150 worst
# The same without the four-lane steps, as on a processor without AVX2.
run "worst case, plain steps" 150 worst plain
exit 0
