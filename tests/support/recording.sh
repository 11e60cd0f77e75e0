# The two-second recording of the shell tests that make videos, and what
# they check it with. Sourced after checks.sh;
#   make_recording <reelpack>
# writes, in the current folder:
# take.dump: silence from 0, then from 1 s a 500 Hz square wave, left at
# +-8000 and right at +-4000, one record a millisecond up to 1.999 s, and a
# last one at 1.99997 s, so that the output at 48000 frames per second holds
# exactly 96000 frames;
# take.reel: 21 pictures of 64x48, one every 0.1 s from 0 to 2 s, black up
# to 0.9 s and white from 1 s on.
make_recording() {
    i=1
    while [ $i -lt 500 ]; do
        printf '\000\017\102\100\340\300\360\140\000\017\102\100\037\100\017\240'
        i=$((i + 1))
    done >take.dump.body
    { printf '\000\000\000\000\000\000\000\000\073\232\312\000\037\100\017\240'
      cat take.dump.body
      printf '\000\017\102\100\340\300\360\140\000\016\315\120\037\100\017\240'; } >take.dump
    rm take.dump.body
    i=0
    while [ $i -lt 21 ]; do
        if [ $i -lt 10 ]; then
            head -c 12288 /dev/zero
        else
            head -c 12288 /dev/zero | tr '\000' '\377'
        fi
        i=$((i + 1))
    done >source.rgbx
    "$1" source.rgbx take.reel 64 48 100000000 || fail "reelpack failed"
    rm source.rgbx
}

# first_white_time <video>: the time of the first frame of the video that is
# mostly white, as ffprobe gives it.
first_white_time() {
    pixels=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" |
        awk -F , '{ print $1 * $2 }')
    white=$(ffmpeg -v error -i "$1" -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt gray - |
        od -An -v -tu1 -w"$pixels" | awk '{ s = 0; for (i = 1; i <= NF; i++) s += $i }
                                     !found && s > 128 * NF { found = NR } END { print found }')
    # (ffprobe adds an empty line for the side data of the first frame.)
    ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "$1" |
        awk -F , '$1 != "" { print $1 }' | sed -n "${white:-0}p"
}

# first_sound <raw 16-bit stereo file>: the number of its first frame whose
# left sample is not 0, counted from 0.
first_sound() {
    od -An -v -td2 -w4 "$1" | awk '!found && $1 != 0 { found = NR - 1 } END { print found }'
}

# need_libx264: ends the test, failed, when ffmpeg has no H.264 encoder.
need_libx264() {
    ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' libx264 ' ||
        { echo "FAIL: ffmpeg has no libx264 encoder"; exit 1; }
}
