#!/bin/sh
# From a recording to a video with standard tools: sonvert makes the WAV,
# pixvert sends raw frames through a named pipe into ffmpeg, and ffprobe and
# sox confirm that they read what the suite wrote. These are the commands of
# the README's "From a recording to a video".
#   suite_pipeline.sh <sonvert> <pixvert> <reelpack>
# Fails when ffmpeg, ffprobe or sox is missing (tools/deps.sh installs them).
sonvert=$1 pixvert=$2 reelpack=$3
. "$(dirname "$0")/support/checks.sh"
. "$(dirname "$0")/support/recording.sh"
need "Debian: ffmpeg, sox, coreutils" ffmpeg ffprobe sox mkfifo
need_libx264

tmp=$(mktemp -d) || exit 1
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
cd "$tmp" || exit 1

# The recording: two seconds of sound and pictures, silent and black for
# the first second, so that the video shows where the two line up.
make_recording "$reelpack"

# The README's commands.
"$sonvert" --input-file=take.dump --output-file=take.wav --output-format=wav \
           --output-rate=48000 2>sonvert.err || fail "sonvert failed: $(cat sonvert.err)"
mkfifo take.pipe
"$pixvert" take.reel take.pipe lanczos3 32 24 40000000 >pixvert.log &
pid=$!
ffmpeg -v error -f rawvideo -pix_fmt rgb0 -s 32x24 -framerate 25 -itsoffset 0.04 -i take.pipe -i take.wav \
       -c:v libx264 -pix_fmt yuv420p -c:a flac take.mkv || fail "ffmpeg failed"
# Should ffmpeg have failed before opening the pipe, open it once so that
# pixvert is not left waiting for a reader.
kill -0 "$pid" 2>/dev/null && : <>take.pipe
wait "$pid" || fail "pixvert failed"
pid=
rm take.pipe
"$sonvert" --input-file=take.dump --output-file=piece.wav --output-format=wav \
           --output-rate=48000 --output-split=48000 2>/dev/null || fail "sonvert failed on pieces"

expect "sonvert message" "Note: 0 samples clipped by filtering / amplification." "$(cat sonvert.err)"
expect "pixvert progress lines" 50 "$(grep -c '^Destination frame [0-9]*: Timeseq=' pixvert.log)"

# ffprobe: the video's duration, frame count and audio sample count.
probe() {
    ffprobe -v error "$@" -of csv=p=0 take.mkv
}
expect "video duration" 2.040000 "$(probe -show_entries format=duration)"
expect "video stream" "h264,32,24,25/1" \
       "$(probe -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate)"
expect "video frames" 50 "$(probe -count_frames -select_streams v:0 -show_entries stream=nb_read_frames)"
expect "audio stream" "flac,48000,2" \
       "$(probe -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels)"
expect "audio samples" 96000 \
       "$(probe -select_streams a:0 -show_entries frame=nb_samples | awk '{ n += $1 } END { print n }')"
# The sound in the video is the WAV's, sample for sample.
ffmpeg -v error -i take.mkv -map 0:a -f s16le -c:a pcm_s16le video.pcm || fail "ffmpeg could not decode the sound"
tail -c +45 take.wav >wav.pcm
cmp -s wav.pcm video.pcm || fail "the sound in the video differs from take.wav"

# Picture and sound line up: the first white frame is shown from 1 s on,
# the instant it stands for (without -itsoffset it would come at 0.96 s), and
# the sound starts with the frame after 1 s, the first whose period holds
# some of the square wave.
expect "the first white frame's time" 1.000000 "$(first_white_time take.mkv)"
expect "the first sound" 48001 "$(first_sound video.pcm)"

# sox reads every WAV piece: rate, channels, bits and sample count.
for piece in take.wav:96000 piece.wav:48128 piece.wav.1:47872; do
    file=${piece%:*}
    expect "sox --i $file" "48000 2 16 ${piece#*:}" \
           "$(sox --i -r "$file") $(sox --i -c "$file") $(sox --i -b "$file") $(sox --i -s "$file")"
done
[ -e piece.wav.2 ] && fail "sonvert wrote a third piece"
exit $failed
