#!/bin/sh
# Builds the fuzz targets with clang and runs each for a set time.
#
#   sh fuzz/run.sh                  every target, 60 s each, one at a time
#   FUZZ_TIME=600 FUZZ_JOBS=4 sh fuzz/run.sh fuzz_resize fuzz_weights
#
# Settings (environment): FUZZ_TIME seconds per target (60), FUZZ_JOBS
# targets at once (1), FUZZ_BUILD build folder (build-fuzz), FUZZ_FRESH=1
# to start from the seed corpus alone. Inputs the fuzzer finds are kept
# in <build>/fuzz/corpus/<target>, findings in <build>/fuzz/findings/.
# Ends with status 1 if any target found something, 0 otherwise.
set -eu
cd "$(dirname "$0")/.."

time_each=${FUZZ_TIME:-60}
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}
all="fuzz_audio_pcm fuzz_audio_fm fuzz_fm fuzz_frame_file fuzz_frame_data fuzz_frame_reader fuzz_framelist
     fuzz_limit fuzz_filter fuzz_weights fuzz_resize"
targets=${*:-$all}

cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF \
      >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

seeds="$build/fuzz/seeds"
corpus="$build/fuzz/corpus"
findings="$build/fuzz/findings"
logs="$build/fuzz/logs"
rm -rf "$seeds"
"$build/fuzz/fuzz_make_corpus" "$seeds"
[ "${FUZZ_FRESH:-0}" = 1 ] && rm -rf "$corpus"
mkdir -p "$corpus" "$findings" "$logs"

# One target: its own corpus folder first (new inputs go there), then the seeds.
run_one() {
    t=$1
    mkdir -p "$corpus/$t"
    # -close_fd_mask=3: the programs' messages stay out of the log; the
    # fuzzer's and the sanitizers' reports still get through.
    nice "$build/fuzz/$t" -max_total_time="$time_each" -timeout=20 -rss_limit_mb=2048 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
        "$corpus/$t" "$seeds/$t" >"$logs/$t.log" 2>&1
}

# Up to $jobs targets at a time; when all slots are busy, wait for the
# oldest run (all run equally long).
running=""
failed=""
for t in $targets; do
    run_one "$t" &
    running="$running $!:$t"
    set -- $running
    if [ $# -ge "$jobs" ]; then
        if ! wait "${1%%:*}"; then failed="$failed ${1#*:}"; fi
        shift
        running="$*"
    fi
done
for entry in $running; do
    if ! wait "${entry%%:*}"; then failed="$failed ${entry#*:}"; fi
done

# The last status line of each target: executions, coverage, features, corpus.
for t in $targets; do
    line=$(grep -E '^#[0-9]+' "$logs/$t.log" | tail -n 1 || true)
    runs=$(grep -E 'stat::number_of_executed_units' "$logs/$t.log" | awk '{ print $2 }' || true)
    printf '%-16s %s (executions: %s)\n' "$t" "$line" "${runs:-?}"
done
if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (see $logs and $findings)"
    exit 1
fi
echo "fuzz: no findings"
