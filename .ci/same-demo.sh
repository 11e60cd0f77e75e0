#!/usr/bin/env bash
# The demo run by two builds, every output file compared byte for byte.
#   .ci/same-demo.sh <reference build> <build> [<NAME=value>...]
# The second run has the environment assignments given. A build folder may
# be <cross build>/emulated, whose programs start through the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
reference=$1 build=$2
shift 2
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
sh examples/demo.sh "$reference" "$demo/reference" >/dev/null
env "$@" sh examples/demo.sh "$build" "$demo/other" >/dev/null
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
