#!/bin/sh
# sonvert's recipes in the README and sonvert(1), run as they are written:
# its decibels against sox's and ffmpeg's, the one-pole filter with the
# attenuation it needs, the DC-blocking filter for FM renders, and raw output
# piped into sox and ffmpeg. take.dump is the demo's PCM dump, song.dump its
# FM tune.
#   suite_recipes.sh <sonvert> <make_pcm_demo> <make_fm_demo>
# Fails when ffmpeg or sox is missing (tools/deps.sh installs them).
sonvert=$1 make_pcm_demo=$2 make_fm_demo=$3
. "$(dirname "$0")/support/checks.sh"
need "Debian: ffmpeg, sox" ffmpeg sox

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
"$make_pcm_demo" take.dump || fail "make_pcm_demo failed"
"$make_fm_demo" song.dump || fail "make_fm_demo failed"

# samples <audio file>: its samples, one a line, as sox decodes them.
samples() {
    sox "$1" -t raw -e signed-integer -b 16 -L - | od -An -v -td2 -w2
}
# largest_difference <file> <file>: the largest difference of two samples
# at the same place; "length" when the files differ in length.
largest_difference() {
    samples "$1" >a.txt
    samples "$2" >b.txt
    if [ "$(wc -l <a.txt)" != "$(wc -l <b.txt)" ]; then
        echo length
        return
    fi
    paste a.txt b.txt | awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d } END { print m + 0 }'
}
# clipped <sonvert's messages>: the count of its clipping note.
clipped() {
    sed -n 's/^Note: \([0-9]*\) samples clipped by filtering \/ amplification\.$/\1/p' "$1"
}

# Decibels: sonvert's option, then sox's and ffmpeg's figure for the same
# factor. sonvert truncates, sox rounds and dithers, ffmpeg rounds.
"$sonvert" --input-file=take.dump --output-file=take.wav --output-format=wav 2>/dev/null ||
    fail "sonvert failed"
for case in gain=6:12 attenuation=3:-6; do
    option=--output-${case%:*} figure=${case#*:}
    "$sonvert" --input-file=take.dump --output-file=own.wav --output-format=wav $option 2>/dev/null ||
        fail "sonvert $option failed"
    sox take.wav louder.wav gain $figure 2>/dev/null || fail "sox gain $figure failed"
    ffmpeg -v error -y -i take.wav -af volume=${figure}dB louder-ffmpeg.wav || fail "ffmpeg volume=${figure}dB failed"
    difference=$(largest_difference own.wav louder.wav)
    [ "$difference" != length ] && [ "$difference" -le 2 ] ||
        fail "sonvert $option and sox gain $figure differ by $difference"
    difference=$(largest_difference own.wav louder-ffmpeg.wav)
    [ "$difference" != length ] && [ "$difference" -le 1 ] ||
        fail "sonvert $option and ffmpeg volume=${figure}dB differ by $difference"
done

# The one-pole filter: 46 % of the demo's samples clip without the
# attenuation, none with it.
"$sonvert" --input-file=take.dump --output-file=take.raw --output-filter=1,/1,/-0.9 2>filter.err ||
    fail "sonvert failed on the filter"
samples=$(($(wc -c <take.raw) / 2))
expect "share of clipped samples without the attenuation" 46 $(($(clipped filter.err) * 100 / samples))
"$sonvert" --input-file=take.dump --output-file=take.raw \
           --output-filter=1,/1,/-0.9 --output-attenuation=10 2>filter.err || fail "sonvert failed on the filter"
expect "clipped samples with the attenuation" 0 "$(clipped filter.err)"

# The DC offset of the FM tune as sox states it, per channel, without and
# with the DC-blocking filter.
# dc_offsets <WAV file>: the left and the right offset, as fractions of full scale.
dc_offsets() {
    sox "$1" -n stats 2>&1 | awk '$1 == "DC" && $2 == "offset" { print $4, $5 }'
}
"$sonvert" --input-file=song.dump --input-format=fm --output-file=song.wav --output-format=wav \
    2>/dev/null || fail "sonvert failed on the FM tune"
offsets=$(dc_offsets song.wav)
echo "$offsets" | awk '{ exit !($1 > 0.05 && $1 < 0.07 && $2 > 0.05 && $2 < 0.07) }' ||
    fail "the FM tune's DC offsets are '$offsets', not about 0.058"
"$sonvert" --input-file=song.dump --input-format=fm --output-file=song.wav --output-format=wav \
           --output-filter=1,-1,/1,/-0.995 2>dc.err || fail "sonvert failed on the FM tune with the filter"
expect "clipped samples with the DC-blocking filter" 0 "$(clipped dc.err)"
offsets=$(dc_offsets song.wav)
echo "$offsets" | awk '{ exit !($1 < 0.00001 && $1 > -0.00001 && $2 < 0.00001 && $2 > -0.00001) }' ||
    fail "the filtered FM tune's DC offsets are '$offsets', not near 0"

# Raw output through a pipe into sox and into ffmpeg: each FLAC file holds
# the samples of sonvert's own raw output at 48000 frames per second.
"$sonvert" --input-file=take.dump --output-file=own.raw --output-rate=48000 2>/dev/null || fail "sonvert failed"
"$sonvert" --input-file=take.dump --output-file=- --output-rate=48000 2>sonvert.log |
    sox -t raw -r 48000 -e signed-integer -b 16 -c 2 -L - take.flac || fail "the pipe into sox failed"
expect "sonvert's note in the pipe into sox" 0 "$(clipped sonvert.log)"
sox take.flac -t raw sox.raw || fail "sox could not read take.flac"
cmp -s own.raw sox.raw || fail "the FLAC file made by sox differs from sonvert's raw output"
expect "take.flac made by sox" "48000 2" "$(sox --i -r take.flac) $(sox --i -c take.flac)"
rm take.flac
"$sonvert" --input-file=take.dump --output-file=- --output-rate=48000 2>sonvert.log |
    ffmpeg -v error -f s16le -ar 48000 -ac 2 -i - take.flac || fail "the pipe into ffmpeg failed"
expect "sonvert's note in the pipe into ffmpeg" 0 "$(clipped sonvert.log)"
sox take.flac -t raw ffmpeg.raw || fail "sox could not read the take.flac of ffmpeg"
cmp -s own.raw ffmpeg.raw || fail "the FLAC file made by ffmpeg differs from sonvert's raw output"
expect "take.flac made by ffmpeg" "48000 2" "$(sox --i -r take.flac) $(sox --i -c take.flac)"
exit $failed
