# What the suite's shell tests share. Each sources it first:
#   . "$(dirname "$0")/support/checks.sh"
# A failed check is reported and the test goes on; it ends with
# `exit $failed`, so that one run shows every failure. A missing tool ends
# the test at once, failed: nothing is skipped in silence.

failed=0

# fail <message>
fail() {
    echo "FAIL: $*"
    failed=1
}

# expect <what> <expected> <actual>
expect() {
    [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# need <where to get them> <tool>...
need() {
    where=$1
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed ($where)"; exit 1; }
    done
}
