#!/bin/sh
# tools/encode-recording against the real ffmpeg: a two-second recording
# into .mkv (every default: the size and the frame gap from the stream,
# FFV1 and FLAC), into .mp4 (H.264 and AAC, with the picture options) and
# into another container with ffmpeg's options after --; ffprobe checks the
# duration, frame count and sample count, the decoded pictures and sound
# are pixvert's and sonvert's own where the encoding is lossless, and the
# first white frame and the first sound come at the same instant. Then the
# refusals: an existing output, an unknown suffix; each of the four programs
# failing, and the job interrupted, leave no output, no temporary file and
# no named pipe.
#   suite_encode.sh <encode-recording> <sonvert> <pixvert> <reelscan> <reelpack>
# Fails when ffmpeg, ffprobe or bash is missing (tools/deps.sh installs them).
encode=$1 sonvert=$2 pixvert=$3 reelscan=$4 reelpack=$5
. "$(dirname "$0")/support/checks.sh"
. "$(dirname "$0")/support/recording.sh"
need "Debian: ffmpeg, bash, coreutils" ffmpeg ffprobe bash mkfifo
need_libx264

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
# The programs as the installed script finds them, and its named pipes in
# a folder of the test's own.
SONVERT=$sonvert PIXVERT=$pixvert REELSCAN=$reelscan
TMPDIR=$tmp/pipes
export SONVERT PIXVERT REELSCAN TMPDIR
mkdir pipes
make_recording "$reelpack"

# probe <file> <ffprobe option>...
probe() {
    file=$1
    shift
    ffprobe -v error "$@" -of csv=p=0 "$file"
}
# audio_samples <file>: the audio frames in its packets, per channel.
audio_samples() {
    probe "$1" -select_streams a:0 -show_entries frame=nb_samples | awk '{ n += $1 } END { print n }'
}
# lossless <video> <pixvert's algorithm, size and frame gap> <output rate>:
# the video's pictures and sound, decoded into video.rgbx and video.raw, are
# byte for byte what pixvert and sonvert write.
lossless() {
    # shellcheck disable=SC2086
    "$pixvert" take.reel own.rgbx $2 >/dev/null || fail "pixvert failed"
    "$sonvert" --input-file=take.dump --output-file=own.raw --output-rate="$3" 2>/dev/null || fail "sonvert failed"
    ffmpeg -nostdin -y -v error -i "$1" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt rgb0 video.rgbx \
        -map 0:a -f s16le video.raw || fail "ffmpeg could not decode $1"
    cmp -s own.rgbx video.rgbx || fail "the pictures in $1 are not pixvert's"
    cmp -s own.raw video.raw || fail "the sound in $1 is not sonvert's"
}
# left_behind: files in the folder besides the recording, and in TMPDIR.
left_behind() {
    ls -A | grep -v -x -e take.dump -e take.reel -e pipes -e keep -e 'own.*' -e 'video.*' -e bad.reel -e pattern -e '.*err'
    ls -A pipes
}

# .mkv with every default: 64x48, the stream's 0.1 s, lossless. Frame n
# shows instant n x 0.1 s: 20 frames, the last ending at 2.1 s.
"$encode" take.dump take.reel take.mkv 2>mkv.err || fail "encode-recording take.mkv failed: $(cat mkv.err)"
expect "mkv streams" "ffv1,64,48,10/1
flac,48000,2" "$(probe take.mkv -show_entries stream=codec_name,width,height,r_frame_rate,sample_rate,channels |
                sed "s|,0/0$||")"
expect "mkv duration" 2.100000 "$(probe take.mkv -show_entries format=duration)"
expect "mkv video frames" 20 "$(probe take.mkv -count_frames -select_streams v:0 -show_entries stream=nb_read_frames)"
expect "mkv audio samples" 96000 "$(audio_samples take.mkv)"
lossless take.mkv "lanczos3 64 48 100000000" 48000
# The first white frame is shown at 1 s, the instant it stands for; the
# sound starts with the frame after 1 s, the first whose period holds some
# of the square wave.
expect "mkv first white frame" 1.000000 "$(first_white_time take.mkv)"
expect "mkv first sound" 48001 "$(first_sound video.raw)"
expect "mkv: files left" "take.mkv" "$(left_behind)"

# .mp4 with the picture options: H.264 in yuv420p and AAC; 25 frames a
# second as a rate (a leading zero is no octal); the stream from standard
# input.
"$encode" --size=32x24 --rate=025 --algorithm=average take.dump - take.mp4 <take.reel 2>mp4.err ||
    fail "encode-recording take.mp4 failed: $(cat mp4.err)"
expect "mp4 streams" "h264,32,24,yuv420p,25/1
aac,48000,2" "$(probe take.mp4 -show_entries stream=codec_name,width,height,pix_fmt,r_frame_rate,sample_rate,channels |
               sed "s|,0/0$||")"
expect "mp4 duration" 2.040000 "$(probe take.mp4 -show_entries format=duration)"
expect "mp4 video frames" 50 "$(probe take.mp4 -count_frames -select_streams v:0 -show_entries stream=nb_read_frames)"
expect "mp4 audio duration" 2.000000 "$(probe take.mp4 -select_streams a:0 -show_entries stream=duration)"
expect "mp4 first white frame" 1.000000 "$(first_white_time take.mp4)"

# Another container takes ffmpeg's options after --, which replace the
# default: raw pictures and PCM in NUT, byte for byte what pixvert and
# sonvert write, at a frame gap given in nanoseconds (with a leading zero);
# the dump from standard input.
"$encode" --size=32x24 --framegap=040000000 --output-rate=044100 - take.reel take.nut \
    -- -c:v rawvideo -c:a pcm_s16le <take.dump 2>nut.err || fail "encode-recording take.nut failed: $(cat nut.err)"
lossless take.nut "lanczos3 32 24 40000000" 44100
expect "nut audio samples" 88200 "$(audio_samples take.nut)"
expect "nut first white frame" 1.000000 "$(first_white_time take.nut)"
rm take.mp4 take.nut

# A hostile output name, with a colon (a protocol for ffmpeg unless it is
# told that it is a file), a space, a glob and a line feed, is a file of
# that name.
name="a:b *
c.nut"
"$encode" --size=32x24 --rate=25 take.dump take.reel "$name" -- -c:v rawvideo -c:a pcm_s16le 2>name.err ||
    fail "encode-recording with a hostile name failed: $(cat name.err)"
expect "hostile name's streams" "rawvideo
pcm_s16le" "$(probe "file:$name" -show_entries stream=codec_name)"
rm -f -- "$name"
expect "hostile name: files left" take.mkv "$(left_behind)"

# An existing output is refused and stays; --force replaces it.
cp take.mkv keep
status=0
"$encode" --rate=30 take.dump take.reel take.mkv 2>exists.err || status=$?
expect "existing output: status" 1 $status
expect "existing output: message" "encode-recording: 'take.mkv' exists; --force replaces it." "$(cat exists.err)"
cmp -s keep take.mkv || fail "the refused job changed take.mkv"
"$encode" --force --rate=30 take.dump take.reel take.mkv 2>/dev/null || fail "encode-recording --force failed"
expect "replaced output's rate" 30/1 "$(probe take.mkv -select_streams v:0 -show_entries stream=r_frame_rate)"
rm keep take.mkv
rm -f ./*.err

# Refusals and failures, one a line: what fails, the arguments, its
# message. None leaves an output, a temporary file or a named pipe. The
# stream cut short holds its first frame whole. The job runs with SIGPIPE
# ignored, as some callers start it: a writer whose reader failed is still
# told from a writer that failed.
head -c 300 take.reel >bad.reel
while IFS='|' read -r what arguments message; do
    status=0
    # shellcheck disable=SC2086
    (trap '' PIPE && exec "$encode" $arguments) 2>"$tmp/err" || status=$?
    [ $status -ne 0 ] || fail "$what: status 0"
    grep -qxF -- "$message" "$tmp/err" || fail "$what: no line '$message' in: $(cat "$tmp/err")"
    expect "$what: files left" "" "$(left_behind)"
done <<'EOF'
unknown suffix|take.dump take.reel take.avi|encode-recording: no default encoding for 'take.avi' (.mkv or .mp4); give ffmpeg's output options after --.
sonvert|--input-format=opl take.dump take.reel take.mkv|encode-recording: sonvert ended with status 1; 'take.mkv' is not written.
pixvert|--size=64x48 --rate=25 take.dump bad.reel take.mkv|encode-recording: pixvert ended with status 1; 'take.mkv' is not written.
pixvert before its output|--size=64x48 --rate=25 take.dump no-such.reel take.mkv|encode-recording: pixvert ended with status 1; 'take.mkv' is not written.
reelscan|take.dump no-such.reel take.mkv|encode-recording: 'no-such.reel' has no frame to take the size or the frame gap from.
both from standard input|--size=64x48 --rate=25 - - take.mkv|encode-recording: only one of the audio dump and the frame stream can be standard input.
stream from standard input, no size|--rate=25 take.dump - take.mkv|encode-recording: a frame stream on standard input needs --size and --framegap or --rate.
ffmpeg|take.dump take.reel take.mkv -- -c:v no-such-encoder|encode-recording: ffmpeg ended with status 1; 'take.mkv' is not written.
EOF
rm -f err

# Interrupted while the programs run: SIGINT, SIGTERM and SIGHUP end the
# job with no output, no temporary file, no named pipe and no program left.
# gated/held, standing in for pixvert or sonvert, says its process id into
# the named pipe started and then waits for ever, so the test knows without
# timing that the job is under way. Held as sonvert, the first program, the
# signal comes while the job may still be starting the others.
mkdir gated
mkfifo gated/started
cat >gated/held <<EOF
#!/bin/sh
echo \$\$ >"$tmp/gated/started"
exec sleep 1000000
EOF
chmod +x gated/held
# running: the programs that name the job's named pipes (/proc/<pid>/cmdline
# holds the arguments; the pattern comes from a file, so grep does not find
# itself).
echo "$tmp/pipes/" >pattern
running() {
    grep -l -F -f pattern /proc/[0-9]*/cmdline 2>/dev/null
}
for case in INT:PIXVERT TERM:PIXVERT HUP:PIXVERT TERM:SONVERT INT:SONVERT; do
    signal=${case%:*} program=${case#*:}
    rm -f take.mkv
    env --default-signal=INT "$program=$tmp/gated/held" "$encode" --size=64x48 --rate=25 \
        take.dump take.reel take.mkv 2>/dev/null &
    job=$!
    read held <gated/started
    kill -$signal $job
    status=0
    wait $job || status=$?
    [ $status -ne 0 ] || fail "SIG$signal, $program held: status 0"
    kill -0 "$held" 2>/dev/null && { fail "SIG$signal: the held $program is left running"; kill "$held"; }
    expect "SIG$signal, $program held: programs left" "" "$(running)"
    expect "SIG$signal, $program held: files left" "gated" "$(left_behind)"
done
exit $failed
