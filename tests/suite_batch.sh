#!/bin/sh
# Batch conversion of a folder with GNU parallel and tools/convert-dump, as
# the README's "Batch conversion" shows it: several jobs at once over a
# folder of dumps with a broken one among them, compared file by file with
# sonvert run on each dump alone; then the same through the several-machines
# form with the local machine as the only one (--sshlogin :, no ssh), and a
# rerun of the failed job alone after its input is mended.
#   suite_batch.sh <sonvert> <make_pcm_demo> <convert-dump>
# Fails when GNU parallel is missing (tools/deps.sh installs it).
sonvert=$1 make_pcm_demo=$2 convert=$3
command -v parallel >/dev/null 2>&1 || { echo "FAIL: parallel is not installed (Debian: parallel)"; exit 1; }

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
# expect <what> <expected> <actual>
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# convert-dump finds sonvert on PATH, as it does on every machine of a batch.
PATH=$(dirname "$sonvert"):$PATH
export PATH
# parallel keeps its own files under $HOME/.parallel.
HOME=$tmp
export HOME

# The folder: the demo's few seconds of music, a two-second square wave, a
# short one whose name has a space, an empty dump (one frame), and a broken
# dump: a folder, which sonvert opens and then fails to read, after it has
# written the provisional header of its first piece.
mkdir recordings
"$make_pcm_demo" recordings/demo.dump || fail "make_pcm_demo failed"
i=0
while [ $i -lt 1000 ]; do
    printf '\000\017\102\100\037\100\017\240\000\017\102\100\340\300\360\140'
    i=$((i + 1))
done >recordings/square.dump
head -c 800 recordings/square.dump >"recordings/take 2.dump"
: >recordings/empty.dump
mkdir recordings/broken.dump
options="--output-rate=8000 --output-split=4k"

# One at a time: sonvert alone on each good dump.
mkdir alone
for dump in demo square "take 2" empty; do
    "$sonvert" --output-format=wav $options --input-file="recordings/$dump.dump" \
               --output-file="alone/$dump.wav" 2>/dev/null || fail "sonvert failed on $dump.dump"
done
pieces=$(ls alone | grep -c '^demo\.wav')
[ "$pieces" -gt 2 ] || fail "the demo dump gives $pieces pieces; the test wants more than 2"

# same_as_alone <what>: the folder holds every output of the one-at-a-time
# run byte for byte, nothing else beside the dumps, and no temporary piece.
same_as_alone() {
    expect "$1: outputs" "$(ls alone)" "$(ls recordings | grep -v '\.dump$')"
    for file in alone/*; do
        cmp -s "$file" "recordings/${file#alone/}" || fail "$1: ${file#alone/} differs from sonvert's own"
    done
}

# jobs_in <job log>: "<exit value> <dump>" for every job, by dump name.
jobs_in() {
    awk -F '\t' '$1 != "Seq" { print $7, $9 }' "$1" |
        sed "s|^\([0-9-]*\) $convert '*\([^']*\.dump\)'* .*|\1 \2|" | sort -k 2
}

# A leftover of a run of empty.dump that was cut short, and later pieces of
# an earlier, longer conversion of square.dump: both must go.
echo leftover >recordings/empty.wav.part.1
n=1
while [ $n -le $((pieces + 1)) ]; do
    echo stale >"recordings/square.wav.$n"
    n=$((n + 1))
done

# The README's command on one machine, four jobs at once.
status=0
parallel --jobs 4 --tag --joblog batch.log "$convert" {} $options ::: recordings/*.dump \
    >batch.out 2>batch.err || status=$?
expect "parallel's exit status (failed jobs)" 1 $status
same_as_alone "four jobs at once"
# The job log: one line per dump, the broken one with exit value 1.
expect "job log" "1 recordings/broken.dump
0 recordings/demo.dump
0 recordings/empty.dump
0 recordings/square.dump
0 recordings/take 2.dump" "$(jobs_in batch.log)"
# The README's list of failed dumps from the job log.
expect "failed dumps" "$convert recordings/broken.dump $options" \
    "$(awk -F '\t' 'NR > 1 && $7 != 0 { print $9 }' batch.log)"
grep -qxF "recordings/broken.dump	Error: Can't read input file." batch.err ||
    fail "sonvert's message is not tagged with the broken dump: $(cat batch.err)"

# Raw output is named after its format.
"$convert" "recordings/take 2.dump" --output-format=raw $options 2>/dev/null || fail "convert-dump failed on raw output"
"$sonvert" --output-format=raw $options --input-file="recordings/take 2.dump" --output-file=alone.raw 2>/dev/null
cmp -s alone.raw "recordings/take 2.raw" || fail "convert-dump's raw output differs from sonvert's own"

# The several-machines form with the local machine only: --transferfile,
# --return and --cleanup have nothing to move, and the dumps must stay.
rm -f recordings/*.wav* recordings/*.raw
status=0
parallel --sshlogin 4/: --basefile "$convert" --transferfile {} --return {.}.wav --cleanup \
         --tag --joblog remote.log "$convert" {} $options ::: recordings/*.dump \
    >remote.out 2>remote.err || status=$?
expect "parallel --sshlogin : exit status" 1 $status
same_as_alone "--sshlogin :"
expect "--sshlogin : job log" "$(jobs_in batch.log)" "$(jobs_in remote.log)"
for dump in demo square "take 2" empty; do
    [ -f "recordings/$dump.dump" ] || fail "--cleanup removed recordings/$dump.dump"
done

# The broken dump mended, the same command again with --resume-failed: only
# that job runs, and it succeeds.
rmdir recordings/broken.dump
cp recordings/square.dump recordings/broken.dump
status=0
parallel --jobs 4 --tag --joblog batch.log --resume-failed "$convert" {} $options ::: recordings/*.dump \
    >resume.out 2>resume.err || status=$?
expect "parallel --resume-failed exit status" 0 $status
expect "the rerun job" "0 recordings/broken.dump" "$(tail -n +7 batch.log | jobs_in -)"
for file in alone/square.wav*; do
    cmp -s "$file" "recordings/broken${file#alone/square}" || fail "the rerun's ${file#alone/} differs"
done
exit $failed
