#!/usr/bin/env bash
# The demo run by two builds, and its inputs converted further by both
# (every resize kernel, a shrink and an enlargement; sonvert's gain, filters
# and other rates); every output file compared byte for byte.
#   .ci/same-demo.sh <reference build> <build> [<NAME=value>...]
# The second build's programs run with the environment assignments given. A
# build folder may be <cross build>/emulated, whose programs start through
# the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
reference=$1 build=$2
shift 2
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT

# convert <build> <folder> <environment assignments...>
convert() {
    local b=$1 d=$2
    shift 2
    env "$@" sh examples/demo.sh "$b" "$d" >/dev/null
    local algo
    for algo in average lanczos1 lanczos2 lanczos3 lanczos4 lanczos5; do
        env "$@" "$b/frametools/pixvert" "$d/frames.reel" "$d/more_${algo}_100x75.rgbx" \
            $algo 100 75 33333333 1-10 >/dev/null
        env "$@" "$b/frametools/pixvert" "$d/frames.reel" "$d/more_${algo}_600x450.rgbx" \
            $algo 600 450 40000000 1-3 >/dev/null
    done
    env "$@" "$b/audio/sonvert" --input-file="$d/pcm_demo.dump" --output-file="$d/more_pcm_fir.raw" \
        --output-rate=48000 --output-gain=5 --output-filter=0.25,=0.5,0.25 2>/dev/null
    env "$@" "$b/audio/sonvert" --input-file="$d/pcm_demo.dump" --output-file="$d/more_pcm_iir.wav" \
        --output-format=wav --output-rate=22050 --output-attenuation=3 --output-filter=1,/1,/-0.9 2>/dev/null
    env "$@" "$b/audio/sonvert" --input-file="$d/fm_tune.dump" --input-format=fm \
        --output-file="$d/more_fm_48000.raw" --output-rate=48000 --output-gain=-2 2>/dev/null
}
convert "$reference" "$demo/reference"
convert "$build" "$demo/other" "$@"

(cd "$demo/reference" && ls) >"$demo/reference.list"
(cd "$demo/other" && ls) >"$demo/other.list"
[ -s "$demo/reference.list" ] || { echo "ci: the demo wrote nothing"; exit 1; }
cmp -s "$demo/reference.list" "$demo/other.list" ||
    { echo "ci: the demos wrote other files:"; diff "$demo/reference.list" "$demo/other.list"; exit 1; }
failed=0
while IFS= read -r file; do
    if cmp "$demo/reference/$file" "$demo/other/$file"; then
        echo "ci: demo by $build${*:+ with $*}: $file ($(wc -c <"$demo/reference/$file") bytes) is as by $reference"
    else
        failed=1
    fi
done <"$demo/reference.list"
[ "$failed" = 0 ] || { echo "ci: the demo by $build${*:+ with $*} differs from the one by $reference"; exit 1; }
