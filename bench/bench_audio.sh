#!/bin/sh
# sonvert on a ten-minute PCM dump (a record every 1/48000 s, samples that
# change every record), converted to 44.1 kHz WAV three ways, and the peer
# tools on 44.1 kHz raw stereo of the same duration when they are installed.
#   sh bench/bench_audio.sh <build folder>
# AUDIO_BENCH_SECONDS (600) sets the duration, AUDIO_BENCH_RUNS (5) how many
# runs are timed; the best run counts. Files go to a fresh folder in TMPDIR.
set -e
BUILD=${1:-build}
SONVERT=$BUILD/audio/sonvert
MAKE_DUMP=$BUILD/bench/audio_make_dump
DURATION=${AUDIO_BENCH_SECONDS:-600}
RUNS=${AUDIO_BENCH_RUNS:-5}
for p in "$SONVERT" "$MAKE_DUMP"; do
    [ -x "$p" ] || { echo "bench_audio: $p is not built"; exit 1; }
done
DIR=$(mktemp -d "${TMPDIR:-/tmp}/bench_audio.XXXXXX")
trap 'rm -rf "$DIR"' EXIT INT TERM

now() { date +%s%N; }

# best <label> <command...>: the best of $RUNS runs, in seconds, into $BEST.
best() {
    label=$1
    shift
    BEST=
    i=0
    while [ $i -lt "$RUNS" ]; do
        # Every run writes a new file, so that no run pays for truncating
        # the last one's.
        rm -f "$DIR/out.wav" "$DIR/peer.raw"
        start=$(now)
        "$@" >/dev/null 2>&1 || { echo "bench_audio: $label failed"; exit 1; }
        end=$(now)
        BEST=$(awk -v b="$BEST" -v t=$(((end - start) / 1000))e-6 \
            'BEGIN { if (b == "" || t + 0 < b + 0) print t + 0; else print b }')
        i=$((i + 1))
    done
    awk -v l="$label" -v s="$BEST" -v d="$DURATION" \
        'BEGIN { printf "  %-34s %8.3f s  %7.0fx real time\n", l, s, d / s }'
}

echo "bench_audio: $DURATION s of audio, best of $RUNS runs, files in $DIR"
"$MAKE_DUMP" dump "$DURATION" "$DIR/in.dump"
echo "  dump: $(wc -c <"$DIR/in.dump") bytes"

IN="--input-file=$DIR/in.dump"
OUT="--output-file=$DIR/out.wav"
best "sonvert, no filter" "$SONVERT" "$IN" "$OUT" --output-format=wav
PLAIN=$BEST
best "sonvert, 5 dB" "$SONVERT" "$IN" "$OUT" --output-format=wav --output-gain=5
GAIN=$BEST
best "sonvert, 0.25,0.5,0.25 and 5 dB" "$SONVERT" "$IN" "$OUT" --output-format=wav \
    --output-gain=5 --output-filter=0.25,0.5,0.25
FIR=$BEST

FFMPEG=
SOX=
SOX_FIR=
if command -v ffmpeg >/dev/null 2>&1 || command -v sox >/dev/null 2>&1; then
    "$MAKE_DUMP" raw "$DURATION" "$DIR/in.raw"
    RAW="-t raw -r 44100 -e signed -b 16 -c 2"
fi
if command -v ffmpeg >/dev/null 2>&1; then
    best "ffmpeg -threads 1, volume=5dB" ffmpeg -nostdin -v error -y -threads 1 \
        -f s16le -ar 44100 -ac 2 -i "$DIR/in.raw" -af volume=5dB -f s16le "$DIR/peer.raw"
    FFMPEG=$BEST
else
    echo "  ffmpeg: not installed"
fi
if command -v sox >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    best "sox -D, gain 5" sox -D $RAW "$DIR/in.raw" $RAW "$DIR/peer.raw" gain 5
    SOX=$BEST
    # shellcheck disable=SC2086
    best "sox -D, fir 0.25 0.5 0.25 gain 5" sox -D $RAW "$DIR/in.raw" $RAW "$DIR/peer.raw" \
        fir 0.25 0.5 0.25 gain 5
    SOX_FIR=$BEST
else
    echo "  sox: not installed"
fi

# verdict <what> <seconds> <limit seconds or empty>
verdict() {
    if [ -z "$3" ]; then
        echo "  target $1: no baseline in this run"
    else
        awk -v w="$1" -v s="$2" -v l="$3" \
            'BEGIN { printf "  target %s: %.3f s against %.3f s: %s\n", w, s, l, s <= l ? "met" : "NOT met" }'
    fi
}
echo "targets:"
verdict "no filter, 2000x real time" "$PLAIN" "$(awk -v d="$DURATION" 'BEGIN { print d / 2000 }')"
verdict "5 dB, no slower than ffmpeg" "$GAIN" "$FFMPEG"
verdict "FIR and 5 dB, no slower than sox" "$FIR" "$SOX_FIR"
[ -n "$SOX" ] && verdict "5 dB, against sox gain" "$GAIN" "$SOX"
exit 0
