#!/bin/sh
# sonvert on a ten-minute PCM dump (a record every 1/48000 s, samples that
# change every record), converted to 44.1 kHz WAV four ways, and the peer
# tools on 44.1 kHz raw stereo of the same duration, all timed in one run of
# time_best (interleaved, whole-process processor time, the best run counts).
#   sh bench/bench_audio.sh <build folder>
# AUDIO_BENCH_SECONDS (600) sets the duration, AUDIO_BENCH_RUNS (5) how many
# runs are timed. AUDIO_BENCH_BASELINE names another sonvert (a copy of an
# earlier build) to time in the same run, without a filter and with 5 dB,
# against which sonvert's times are then given as ratios. Files go to a
# fresh folder in TMPDIR.
#
# Targets: no filter 5000x real time, the 3-tap FIR 2500x; 5 dB of gain at
# most 0.60 of ffmpeg's volume=5dB, the FIR and 5 dB at most 0.35 of sox's
# fir and gain. A peer that is not installed is reported as such, and its
# ratio as not measured.
set -e
BUILD=${1:-build}
SONVERT=$BUILD/audio/sonvert
MAKE_DUMP=$BUILD/bench/audio_make_dump
TIME_BEST=$BUILD/bench/time_best
DURATION=${AUDIO_BENCH_SECONDS:-600}
RUNS=${AUDIO_BENCH_RUNS:-5}
for p in "$SONVERT" "$MAKE_DUMP" "$TIME_BEST"; do
    [ -x "$p" ] || { echo "bench_audio: $p is not built"; exit 1; }
done
BASELINE=${AUDIO_BENCH_BASELINE:-}
if [ -n "$BASELINE" ]; then
    [ -x "$BASELINE" ] || { echo "bench_audio: the baseline $BASELINE is not a program"; exit 1; }
    case $BASELINE in *[[:space:]]*) echo "bench_audio: $BASELINE has white space"; exit 1 ;; esac
fi
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_audio.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM
# The commands are handed to time_best as one word list.
case $DIR in *[[:space:]]*) echo "bench_audio: $DIR has white space"; exit 1 ;; esac

echo "bench_audio: $DURATION s of audio, best of $RUNS runs, processor time"
"$MAKE_DUMP" dump "$DURATION" "$DIR/in.dump"
"$MAKE_DUMP" raw "$DURATION" "$DIR/in.raw"
echo "  dump: $(wc -c <"$DIR/in.dump") bytes"

FIR=0.25,0.5,0.25
# The labels in $LIST, the commands in $ARGS, each writing a file of its own.
LIST="$DIR/list"
: >"$LIST"
add() {
    label=$1
    shift
    echo "$label" >>"$LIST"
    ARGS="$ARGS${ARGS:+ -- }$*"
}
ARGS=
IN="--input-file=$DIR/in.dump"
add "sonvert, no filter" "$SONVERT" "$IN" "--output-file=$DIR/plain.wav" --output-format=wav
add "sonvert, FIR $FIR" "$SONVERT" "$IN" "--output-file=$DIR/fir.wav" --output-format=wav \
    "--output-filter=$FIR"
add "sonvert, 5 dB" "$SONVERT" "$IN" "--output-file=$DIR/gain.wav" --output-format=wav \
    --output-gain=5
add "sonvert, FIR $FIR and 5 dB" "$SONVERT" "$IN" "--output-file=$DIR/firgain.wav" \
    --output-format=wav "--output-filter=$FIR" --output-gain=5
if [ -n "$BASELINE" ]; then
    add "baseline sonvert, no filter" "$BASELINE" "$IN" "--output-file=$DIR/base_plain.wav" \
        --output-format=wav
    add "baseline sonvert, 5 dB" "$BASELINE" "$IN" "--output-file=$DIR/base_gain.wav" \
        --output-format=wav --output-gain=5
fi
FFMPEG=$(command -v ffmpeg || true)
SOX=$(command -v sox || true)
RAW="-t raw -r 44100 -e signed -b 16 -c 2"
if [ -n "$FFMPEG" ]; then
    add "ffmpeg -threads 1, volume=5dB" "$FFMPEG" -nostdin -v error -y -threads 1 \
        -f s16le -ar 44100 -ac 2 -i "$DIR/in.raw" -af volume=5dB -f s16le "$DIR/ffmpeg.raw"
else
    echo "  ffmpeg: NOT installed, its ratio is not measured"
fi
if [ -n "$SOX" ]; then
    # shellcheck disable=SC2086
    add "sox -D, gain 5" "$SOX" -D $RAW "$DIR/in.raw" $RAW "$DIR/sox.raw" gain 5
    # shellcheck disable=SC2086
    add "sox -D, fir 0.25 0.5 0.25 gain 5" "$SOX" -D $RAW "$DIR/in.raw" $RAW \
        "$DIR/soxfir.raw" fir 0.25 0.5 0.25 gain 5
else
    echo "  sox: NOT installed, its ratios are not measured"
fi

# shellcheck disable=SC2086
"$TIME_BEST" "$RUNS" $ARGS >"$DIR/times"
"$SONVERT" "$IN" "--output-file=$DIR/gain.wav" --output-format=wav --output-gain=5 2>"$DIR/note"
echo "  5 dB: $(cat "$DIR/note")"
paste -d '|' "$LIST" "$DIR/times" | awk -F '|' -v d="$DURATION" '
    { split($2, t, " "); cpu[$1] = t[1]; order[NR] = $1
      printf "  %-36s %8.4f s  %7.0fx real time\n", $1, t[1], d / t[1] }
    function factor(label, target) {
        if (!(label in cpu))
            return;
        x = d / cpu[label]
        printf "  target %s: %.0fx real time, at least %dx: %s\n", label, x, target, (x >= target ? "met" : "NOT met")
    }
    function ratio(label, peer, target) {
        if (!(label in cpu) || !(peer in cpu)) {
            printf "  target %s against %s: not measured\n", label, peer
            return;
        }
        r = cpu[label] / cpu[peer]
        if (target == "")
            printf "  %s against %s: %.3fx\n", label, peer, r
        else
            printf "  target %s against %s: %.3fx, at most %.2fx: %s\n", label, peer, r, target, (r <= target ? "met" : "NOT met")
    }
    END {
        print "targets:"
        factor("sonvert, no filter", 5000)
        factor("sonvert, FIR 0.25,0.5,0.25", 2500)
        ratio("sonvert, 5 dB", "ffmpeg -threads 1, volume=5dB", 0.60)
        ratio("sonvert, FIR 0.25,0.5,0.25 and 5 dB", "sox -D, fir 0.25 0.5 0.25 gain 5", 0.35)
        ratio("sonvert, 5 dB", "sox -D, gain 5", "")
        if ("baseline sonvert, no filter" in cpu) {
            ratio("sonvert, no filter", "baseline sonvert, no filter", "")
            ratio("sonvert, 5 dB", "baseline sonvert, 5 dB", "")
        }
    }'
exit 0
