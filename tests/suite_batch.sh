#!/bin/sh
# Batch conversion of a folder with GNU parallel and tools/convert-dump, as
# the README's "Batch conversion" shows it: several jobs at once over a
# folder of dumps with a broken one among them, compared file by file with
# sonvert run on each dump alone; then the several-machines form, once with
# the local machine as the only one (--sshlogin :) and once with a machine
# reached through a stand-in for ssh that runs its commands in a folder of
# its own, so that the script, the dumps and the WAV files really travel;
# then a rerun of the failed job alone after its input is mended; the
# failed dumps listed with their messages; last, jobs side by side on one
# output (the second refused, or waiting with --wait), jobs stopped by a
# signal or killed and then run again, a user's files with names like the
# temporary ones, and outputs that are folders.
#   suite_batch.sh <sonvert> <make_pcm_demo> <convert-dump>
# Fails when GNU parallel or rsync is missing (tools/deps.sh installs them).
sonvert=$1 make_pcm_demo=$2 convert=$3
. "$(dirname "$0")/support/checks.sh"
need "Debian: parallel, rsync, util-linux" parallel rsync flock

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# convert-dump finds sonvert on PATH, as it does on every machine of a batch.
PATH=$(dirname "$sonvert"):$PATH
export PATH
# parallel keeps its own files under $HOME/.parallel; convert-dump keeps
# sonvert's messages under $TMPDIR.
HOME=$tmp
TMPDIR=$tmp/tmp
export HOME TMPDIR
mkdir tmp
# The commands name the script as the README does.
mkdir tools
cp -p "$convert" tools/convert-dump || exit 1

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

# One at a time: sonvert alone on each good dump, into alone/ in pieces and
# into whole/ in one piece each.
mkdir alone whole
for dump in demo square "take 2" empty; do
    "$sonvert" --output-format=wav $options --input-file="recordings/$dump.dump" \
               --output-file="alone/$dump.wav" 2>/dev/null || fail "sonvert failed on $dump.dump"
    "$sonvert" --output-format=wav --output-rate=8000 --input-file="recordings/$dump.dump" \
               --output-file="whole/$dump.wav" 2>/dev/null || fail "sonvert failed on $dump.dump"
done
pieces=$(ls alone | grep -c '^demo\.wav')
[ "$pieces" -gt 2 ] || fail "the demo dump gives $pieces pieces; the test wants more than 2"

# same_as <folder> <what>: recordings/ holds every output of the folder byte
# for byte, nothing else beside the dumps, and no temporary piece.
same_as() {
    expect "$2: outputs" "$(ls "$1")" "$(ls recordings | grep -v '\.dump$' | grep -v '\.failed$')"
    for file in "$1"/*; do
        cmp -s "$file" "recordings/${file#"$1"/}" || fail "$2: ${file#"$1"/} differs from sonvert's own"
    done
}

# jobs_in <job log>: "<exit value> <dump>" for every job, by dump name.
jobs_in() {
    awk -F '\t' '$1 != "Seq" { print $7, $9 }' "$1" |
        sed "s|^\([0-9-]*\) tools/convert-dump '*\([^']*\.dump\)'* .*|\1 \2|" | sort -k 2
}

# A lock file left by a run of empty.dump that was killed, with the pieces
# it names, and later pieces of an earlier, longer conversion of
# square.dump: all must go.
echo recordings/empty.wav.part-Killed >recordings/empty.wav.lock
echo leftover >recordings/empty.wav.part-Killed
echo leftover >recordings/empty.wav.part-Killed.1
n=1
while [ $n -le $((pieces + 1)) ]; do
    echo stale >"recordings/square.wav.$n"
    n=$((n + 1))
done

# The README's command on one machine, four jobs at once.
status=0
parallel --jobs 4 --tag --joblog batch.log tools/convert-dump {} $options ::: recordings/*.dump \
    >batch.out 2>batch.err || status=$?
expect "parallel's exit status (failed jobs)" 1 $status
same_as alone "four jobs at once"
# The job log: one line per dump, the broken one with exit value 1.
expect "job log" "1 recordings/broken.dump
0 recordings/demo.dump
0 recordings/empty.dump
0 recordings/square.dump
0 recordings/take 2.dump" "$(jobs_in batch.log)"
# The README's list of failed dumps from the job log.
expect "failed dumps" "tools/convert-dump recordings/broken.dump $options" \
    "$(awk -F '\t' 'NR > 1 && $7 != 0 { print $9 }' batch.log)"
grep -qxF "recordings/broken.dump	Error: Can't read input file." batch.err ||
    fail "sonvert's message is not tagged with the broken dump: $(cat batch.err)"
# The README's list of failed dumps with their messages, from the files
# that the failed jobs leave.
expect "failed dumps with their messages" "recordings/broken.dump: Error: Can't read input file." \
    "$(find recordings -name '*.failed' -exec cat {} +)"

# Raw output is named after its format; $SONVERT names a sonvert that is
# not on PATH.
SONVERT=$sonvert PATH=/usr/bin:/bin tools/convert-dump "recordings/take 2.dump" --output-format=raw $options \
    2>/dev/null || fail "convert-dump failed on raw output"
"$sonvert" --output-format=raw $options --input-file="recordings/take 2.dump" --output-file=alone.raw 2>/dev/null
cmp -s alone.raw "recordings/take 2.raw" || fail "convert-dump's raw output differs from sonvert's own"

# The several-machines form with the local machine only: --transferfile,
# --return and --cleanup have nothing to move, and the dumps must stay.
rm -f recordings/*.wav* recordings/*.raw
status=0
parallel --sshlogin 4/: --basefile tools/convert-dump --transferfile {} --return {.}.wav --cleanup \
         --tag --joblog remote.log tools/convert-dump {} $options ::: recordings/*.dump \
    >remote.out 2>remote.err || status=$?
expect "parallel --sshlogin : exit status" 1 $status
same_as alone "--sshlogin :"
expect "--sshlogin : job log" "$(jobs_in batch.log)" "$(jobs_in remote.log)"
for dump in demo square "take 2" empty; do
    [ -f "recordings/$dump.dump" ] || fail "--cleanup removed recordings/$dump.dump"
done

# The several-machines form with one machine, "far", whose ssh login runs
# the commands in far/. parallel copies the script and each dump there, runs
# the job, brings the WAV file back and removes what it copied and brought.
# Only the first piece comes back, so this run makes whole files.
cat >ssh <<'EOF'
#!/bin/sh
# ssh [<option>...] <host> [--] <command...>: the command, run in $FAR.
while [ $# -gt 0 ]; do
    case $1 in
        -[bcDEeFIiJLlmOoPpQRSWw]) shift 2 ;;
        -*) shift ;;
        *) break ;;
    esac
done
shift
[ "${1:-}" = -- ] && shift
# An ssh login sets SHELL to the login shell, and parallel's worker on the
# far side runs the job with it; the environment this test runs in (a CI
# job, cron) may have none.
SHELL=/bin/sh
export SHELL
cd "$FAR" && exec sh -c "$*"
EOF
chmod +x ssh
mkdir far
rm -f recordings/*.wav*
status=0
FAR=$tmp/far RSYNC_OLD_ARGS=1 \
parallel --ssh "$tmp/ssh" --sshlogin 4/far --basefile tools/convert-dump \
         --transferfile {} --return {.}.wav --return {.}.wav.failed --cleanup \
         --tag --joblog far.log tools/convert-dump {} --output-rate=8000 ::: recordings/*.dump \
    >far.out 2>far.err || status=$?
expect "parallel --sshlogin far exit status" 1 $status
same_as whole "--sshlogin far"
expect "--sshlogin far job log" "$(jobs_in batch.log)" "$(jobs_in far.log)"
expect "files left on far" "" "$(cd far && find . -type f)"
expect "failed dumps with their messages from far" "recordings/broken.dump: Error: Can't read input file." \
    "$(find recordings -name '*.failed' -exec cat {} +)"
expect "machines in the job log" far "$(awk -F '\t' 'NR > 1 { print $2 }' far.log | sort -u)"
# Raw output for recordings longer than a WAV piece comes back whole.
"$sonvert" --output-format=raw --input-file=recordings/demo.dump --output-file=whole.raw 2>/dev/null
status=0
FAR=$tmp/far RSYNC_OLD_ARGS=1 \
parallel --ssh "$tmp/ssh" --sshlogin 4/far --basefile tools/convert-dump \
         --transferfile {} --return {.}.raw --cleanup \
         tools/convert-dump {} --output-format=raw ::: recordings/demo.dump 2>/dev/null || status=$?
expect "parallel --sshlogin far exit status for raw output" 0 $status
cmp -s whole.raw recordings/demo.raw || fail "the raw output brought back from far differs from sonvert's own"
rm -f recordings/demo.raw
expect "files left on far after raw output" "" "$(cd far && find . -type f)"
# The README's list of dumps without a WAV file: the failed ones, and any
# whose WAV file did not come back.
expect "dumps without a WAV file" "recordings/broken.dump" \
       "$(for dump in recordings/*.dump; do [ -f "${dump%.dump}.wav" ] || echo "$dump"; done)"

# The broken dump mended, the same command again with --resume-failed: only
# that job runs, and it succeeds.
rmdir recordings/broken.dump
cp recordings/square.dump recordings/broken.dump
status=0
parallel --jobs 4 --tag --joblog batch.log --resume-failed tools/convert-dump {} $options ::: recordings/*.dump \
    >resume.out 2>resume.err || status=$?
expect "parallel --resume-failed exit status" 0 $status
expect "the rerun job" "0 recordings/broken.dump" "$(tail -n +7 batch.log | jobs_in -)"
for file in alone/square.wav*; do
    cmp -s "$file" "recordings/broken${file#alone/square}" || fail "the rerun's ${file#alone/} differs"
done
[ -e recordings/broken.wav.failed ] && fail "the rerun that succeeded left recordings/broken.wav.failed"

# Jobs side by side on one output. gated/sonvert is sonvert held at its
# start: it makes its output, says its process id into the named pipe
# started, and goes on to the real sonvert only when a line comes through
# the named pipe go; so the test knows, without timing, that a job is in
# the middle of its conversion.
mkdir side gated
mkfifo gated/started gated/go
cat >gated/sonvert <<EOF
#!/bin/sh
for option; do
    case \$option in
        --output-file=*) : >"\${option#--output-file=}" ;;
    esac
done
echo \$\$ >"$tmp/gated/started"
read go <"$tmp/gated/go"
exec "$sonvert" "\$@"
EOF
chmod +x gated/sonvert
cp recordings/square.dump side/t.dump
"$sonvert" --output-format=wav --input-file=side/t.dump --output-file=t.wav 2>/dev/null
# converted <what>: side/ holds the dump and the finished t.wav, nothing else.
converted() {
    expect "$1: files" "t.dump t.wav" "$(ls side | tr '\n' ' ' | sed 's/ $//')"
    cmp -s t.wav side/t.wav || fail "$1: t.wav is not the finished conversion"
}
# held [<convert-dump option>]: convert-dump on side/t.dump in the
# background through gated/sonvert, held in the middle of its conversion;
# its process id is $job, that of its sonvert $held.
held() {
    SONVERT=$tmp/gated/sonvert tools/convert-dump "$@" side/t.dump 2>held.err &
    job=$!
    read held <gated/started
}
let_go() {
    echo go >gated/go
}

# A user's files with the old temporary names stay as they are.
echo precious >side/t.wav.part
echo precious >side/t.wav.part.1
held
# By default a second job on the same output fails at once and touches
# nothing of the first.
status=0
tools/convert-dump side/t.dump 2>second.err || status=$?
expect "the second job's exit status" 1 $status
expect "the second job's message" \
    "convert-dump: 'side/t.wav' is being converted by another job (it holds 'side/t.wav.lock'); --wait waits for it." \
    "$(cat second.err)"
let_go
status=0
wait $job || status=$?
expect "the first job's exit status" 0 $status
for file in side/t.wav.part side/t.wav.part.1; do
    expect "the user's $file" precious "$(cat "$file")"
done
rm side/t.wav.part side/t.wav.part.1
converted "two jobs, the second refused"

# With --wait the second job waits for the first and then converts: its
# sonvert starts only after the first job has put its output in place.
rm side/t.wav
held
cat >waiting-sonvert <<EOF
#!/bin/sh
cmp -s "$tmp/t.wav" "$tmp/side/t.wav" || echo "before the first job ended" >early
exec "$sonvert" "\$@"
EOF
chmod +x waiting-sonvert
SONVERT=$tmp/waiting-sonvert tools/convert-dump --wait side/t.dump 2>/dev/null &
second=$!
# The first is let go only once the second is waiting on the lock: its
# flock is running (or it has ended, or its sonvert has run, both wrong).
until [ -e early ] || ! kill -0 $second 2>/dev/null ||
    grep -q "^[0-9]* (flock) [A-Z] $second " /proc/[0-9]*/stat 2>/dev/null; do
    sleep 0.01
done
let_go
status=0
wait $job || status=$?
expect "the first job's exit status beside a waiting one" 0 $status
status=0
wait $second || status=$?
expect "the waiting job's exit status" 0 $status
[ -e early ] && fail "the waiting job's sonvert ran $(cat early)"
converted "two jobs, the second waiting"

# A job that is stopped by a signal removes what it made and leaves the
# earlier output as it was.
held
kill -TERM $job
status=0
wait $job || status=$?
[ $status -ne 0 ] || fail "a job stopped by SIGTERM ended with status 0"
kill -0 $held 2>/dev/null && fail "a job stopped by SIGTERM left its sonvert running"
converted "a job stopped by SIGTERM"

# A job killed outright leaves its pieces and its lock file; the next job
# removes them and converts. The held sonvert, killed with it, is not this
# shell's child and may hold the lock a moment longer: the rerun waits.
rm side/t.wav
held
kill -KILL $job $held
wait $job 2>/dev/null
[ -s side/t.wav.lock ] || fail "the killed job left no lock file"
tools/convert-dump --wait side/t.dump 2>/dev/null || fail "the rerun after a killed job failed"
converted "a rerun after a killed job"
# (The killed job's messages file stays, as any temporary file of a job
# killed outright.)
rm -f tmp/convert-dump.*

# An output that is not a regular file, the first piece or a later one, is
# refused before sonvert runs.
rm side/t.wav
for case in "t.wav:t.wav" "t.wav.1:t.wav t.wav.1"; do
    name=${case%%:*}
    [ "$name" = t.wav ] || : >side/t.wav
    mkdir "side/$name"
    status=0
    SONVERT=false tools/convert-dump side/t.dump 2>folder.err || status=$?
    expect "a folder as $name: exit status" 1 $status
    expect "a folder as $name: message" "convert-dump: 'side/$name' is not a regular file." "$(cat folder.err)"
    expect "a folder as $name: files" "t.dump ${case#*:}" "$(ls side | tr '\n' ' ' | sed 's/ $//')"
    rm -rf side/t.wav side/t.wav.1
done
# A later piece's name past a gap in the earlier ones is a folder: refused
# once the pieces are known, and the earlier output stays.
echo earlier >side/t.wav
mkdir side/t.wav.2
status=0
tools/convert-dump side/t.dump --output-split=4k 2>folder.err || status=$?
expect "a folder as t.wav.2 past a gap: exit status" 1 $status
grep -qxF "convert-dump: 'side/t.wav.2' is not a regular file." folder.err ||
    fail "a folder as t.wav.2 past a gap: no message in: $(cat folder.err)"
expect "a folder as t.wav.2 past a gap: files" "t.dump t.wav t.wav.2" "$(ls side | tr '\n' ' ' | sed 's/ $//')"
[ "$(cat side/t.wav)" = earlier ] || fail "a folder as t.wav.2 past a gap: the earlier t.wav was replaced"
rm -rf side/t.wav side/t.wav.2

# A failed dump whose name reads like an awk assignment keeps its messages.
mkdir "side/x=y.dump"
(cd side && ../tools/convert-dump x=y.dump </dev/null 2>/dev/null)
expect "messages of x=y.dump" "x=y.dump: Error: Can't read input file." "$(cat "side/x=y.wav.failed")"
rm -rf "side/x=y.dump" "side/x=y.wav.failed"
# Dumps called "-" and "-t.dump" in the current folder are files of those
# names.
cp side/t.dump side/-
cp side/t.dump side/-t.dump
(cd side && ../tools/convert-dump - </dev/null 2>/dev/null && ../tools/convert-dump -t.dump 2>/dev/null) ||
    fail "convert-dump failed on a dump called - or -t.dump"
for file in -.wav -t.wav; do
    cmp -s t.wav "side/$file" || fail "side/$file is not the conversion of its dump"
done
rm -f side/- side/-t.dump side/-.wav side/-t.wav
expect "messages files left" "" "$(ls -A tmp)"
exit $failed
