#!/bin/sh
# sonvert on two ten-minute PCM dumps (a record every 1/48000 s, samples
# that change every record; the recorder's clock exact in one, off by up to
# 1 us either way at each record in the other), converted to 44.1 kHz WAV
# four ways; the floor of each dump (a program that only reads it in 64 KiB
# blocks and writes as many bytes as the conversion wrote, through stdio in
# 64 KiB blocks); and the peer tools on 44.1 kHz raw stereo of the same
# duration: all timed in one run of time_best (interleaved, whole-process
# processor time, the best run counts).
#   sh bench/bench_audio.sh <build folder>
# AUDIO_BENCH_SECONDS (600) sets the duration, AUDIO_BENCH_RUNS (5) how many
# runs are timed. AUDIO_BENCH_BASELINE names another sonvert (a copy of an
# earlier build) to time in the same run, without a filter and with 5 dB,
# against which sonvert's times are then given as ratios. Files go to a
# fresh folder in TMPDIR.
#
# Targets: no filter at most 2.3 times the floor on the exact clock, 2.6
# times on the jittered one; on both dumps 5 dB of gain at most 0.60 of
# ffmpeg's volume=5dB, the FIR and 5 dB at most 0.35 of sox's fir and gain;
# on the exact clock no filter 5000x real time, the 3-tap FIR 2500x. A peer
# that is not installed is reported as such, and its ratio as not measured.
set -e
BUILD=${1:-build}
SONVERT=$BUILD/audio/sonvert
MAKE_DUMP=$BUILD/bench/audio_make_dump
FLOOR=$BUILD/bench/audio_floor
TIME_BEST=$BUILD/bench/time_best
DURATION=${AUDIO_BENCH_SECONDS:-600}
RUNS=${AUDIO_BENCH_RUNS:-5}
for p in "$SONVERT" "$MAKE_DUMP" "$FLOOR" "$TIME_BEST"; do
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
"$MAKE_DUMP" dump "$DURATION" "$DIR/exact.dump"
"$MAKE_DUMP" jitter "$DURATION" "$DIR/jitter.dump"
"$MAKE_DUMP" raw "$DURATION" "$DIR/in.raw"
echo "  dumps: $(wc -c <"$DIR/exact.dump") bytes each"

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
for d in exact jitter; do
    case $d in exact) name="exact clock" ;; *) name="jittered" ;; esac
    IN="--input-file=$DIR/$d.dump"
    # The conversion once untimed: the bytes every stage writes, and the clip note.
    "$SONVERT" "$IN" "--output-file=$DIR/$d.wav" --output-format=wav --output-gain=5 \
        2>"$DIR/$d.note"
    echo "  $name, 5 dB: $(cat "$DIR/$d.note")"
    add "floor, $name" "$FLOOR" "$DIR/$d.dump" "$DIR/${d}_floor.out" "$(wc -c <"$DIR/$d.wav")"
    add "sonvert, no filter, $name" "$SONVERT" "$IN" "--output-file=$DIR/${d}_plain.wav" \
        --output-format=wav
    add "sonvert, FIR $FIR, $name" "$SONVERT" "$IN" "--output-file=$DIR/${d}_fir.wav" \
        --output-format=wav "--output-filter=$FIR"
    add "sonvert, 5 dB, $name" "$SONVERT" "$IN" "--output-file=$DIR/${d}_gain.wav" \
        --output-format=wav --output-gain=5
    add "sonvert, FIR $FIR and 5 dB, $name" "$SONVERT" "$IN" "--output-file=$DIR/${d}_firgain.wav" \
        --output-format=wav "--output-filter=$FIR" --output-gain=5
    if [ -n "$BASELINE" ]; then
        add "baseline sonvert, no filter, $name" "$BASELINE" "$IN" \
            "--output-file=$DIR/${d}_base_plain.wav" --output-format=wav
        add "baseline sonvert, 5 dB, $name" "$BASELINE" "$IN" \
            "--output-file=$DIR/${d}_base_gain.wav" --output-format=wav --output-gain=5
    fi
done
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
paste -d '|' "$LIST" "$DIR/times" | awk -F '|' -v d="$DURATION" -v fir="$FIR" '
    { split($2, t, " "); cpu[$1] = t[1]; order[NR] = $1
      printf "  %-44s %8.4f s  %7.0fx real time\n", $1, t[1], d / t[1] }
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
        split("exact clock|jittered", names, "|")
        for (i = 1; i <= 2; i++) {
            n = names[i]
            ratio("sonvert, no filter, " n, "floor, " n, i == 1 ? 2.3 : 2.6)
            ratio("sonvert, 5 dB, " n, "ffmpeg -threads 1, volume=5dB", 0.60)
            ratio("sonvert, FIR " fir " and 5 dB, " n, "sox -D, fir 0.25 0.5 0.25 gain 5", 0.35)
        }
        factor("sonvert, no filter, exact clock", 5000)
        factor("sonvert, FIR " fir ", exact clock", 2500)
        print "against the floor and the peers:"
        for (i = 1; i <= 2; i++) {
            n = names[i]
            ratio("sonvert, FIR " fir ", " n, "floor, " n, "")
            ratio("sonvert, 5 dB, " n, "floor, " n, "")
            ratio("sonvert, FIR " fir " and 5 dB, " n, "floor, " n, "")
            ratio("ffmpeg -threads 1, volume=5dB", "floor, " n, "")
            ratio("sox -D, fir 0.25 0.5 0.25 gain 5", "floor, " n, "")
            ratio("sonvert, 5 dB, " n, "sox -D, gain 5", "")
            if (("baseline sonvert, no filter, " n) in cpu) {
                ratio("sonvert, no filter, " n, "baseline sonvert, no filter, " n, "")
                ratio("sonvert, 5 dB, " n, "baseline sonvert, 5 dB, " n, "")
            }
        }
    }'
exit 0
