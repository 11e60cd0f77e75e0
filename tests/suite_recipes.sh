#!/bin/sh
# sonvert's recipes in the README and sonvert(1), run as they are written:
# its decibels against sox's and ffmpeg's, the one-pole filter with the
# attenuation it needs, the DC-blocking filter for FM renders, and raw output
# piped into sox and ffmpeg. take.dump is the demo's PCM dump, song.dump its
# FM tune. Last, every recipe of the README that is marked as shell, pasted
# in order into one shell in a fresh folder, as a user would.
#   suite_recipes.sh <sonvert> <make_pcm_demo> <make_fm_demo> <pixvert> <reelscan> <reelpack>
#                    <README> <tools folder>
# Fails when ffmpeg, sox or parallel is missing (tools/deps.sh installs them).
sonvert=$1 make_pcm_demo=$2 make_fm_demo=$3 pixvert=$4 reelscan=$5 reelpack=$6 readme=$7 tools=$8
. "$(dirname "$0")/support/checks.sh"
need "Debian: ffmpeg, sox, parallel" ffmpeg sox parallel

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

# The README's shell recipes, in order, in a fresh folder that holds what
# they start from: take.dump and song.dump as above, a take.reel of six
# pictures of 64x48 from 0 to 0.5 s, a folder of recordings and the
# project's tools/. Each ffmpeg runs with -nostdin, and standard input is
# closed, so that none of them can stop at a question.
mkdir "$tmp/readme"
cd "$tmp/readme" || exit 1
mv ../take.dump ../song.dump .
i=0
while [ $i -lt 6 ]; do
    head -c 12288 /dev/zero | tr '\000' "\\$((i * 40))"
    i=$((i + 1))
done >pictures.rgbx
"$reelpack" pictures.rgbx take.reel 64 48 100000000 || fail "reelpack failed"
rm pictures.rgbx
mkdir recordings tools
cp take.dump recordings/first.dump
head -c 40000 take.dump >"recordings/second take.dump"
cp "$tools/convert-dump" tools/
awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' "$readme" >../recipes.sh
[ -s ../recipes.sh ] || fail "the README has no shell recipes"
without=$(grep -E '(^|[|&;] *)ffmpeg ' ../recipes.sh | grep -v -e '-nostdin')
[ -z "$without" ] || fail "the README's ffmpeg commands without -nostdin: $without"
for program in "$sonvert" "$pixvert" "$reelscan" "$reelpack"; do
    PATH=$(dirname "$program"):$PATH
done
# encode-recording as installed; parallel keeps its files under $HOME.
status=0
PATH=$tools:$PATH HOME=$tmp sh -e ../recipes.sh </dev/null >../recipes.out 2>../recipes.err || status=$?
[ $status -eq 0 ] || fail "the README's recipes stopped with status $status: $(tail -n 5 ../recipes.err)"
for file in take.wav take.raw song.wav take.flac take.rgbx first-minute.rgbx take.mp4 take.list \
    recording.mkv recording.mp4 take.mkv recordings/first.wav "recordings/second take.wav"; do
    [ -s "$file" ] || fail "the README's recipes made no $file"
done
for pipe in frames.rgbx take.pipe; do
    [ -e "$pipe" ] && fail "the README's recipes left the named pipe $pipe"
done
# What the checks of "From a recording to a video" print: the video frames
# and audio samples of the take.mkv made by hand: a frame every 40 ms up to
# the last time stamp of take.reel (packed again by then), and the demo's
# sound at 48000 frames a second.
last=$("$reelscan" take.reel | sed -n '$s/.*timeseq = \([0-9]*\)\./\1/p')
samples=$(($("$sonvert" --input-file=take.dump --output-file=- --output-rate=48000 2>/dev/null | wc -c) / 4))
expect "the video checks' figures" "$(((last + 39999999) / 40000000)) $samples" \
    "$(sed -n '2p; 3p' ../recipes.out | tr '\n' ' ' | sed 's/ $//')"
exit $failed
