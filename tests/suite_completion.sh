#!/usr/bin/env bash
# Checks the bash completion of the five programs: each case sets the words
# of a command line as bash would hand them over (with '=' a word break, as
# it is by default, and without), calls the program's completion function
# and compares the candidates it offers.
#   suite_completion.sh <completion script>
script=$1
command -v bash >/dev/null 2>&1 || { echo "FAIL: bash is missing"; exit 1; }
source "$script" || { echo "FAIL: $script does not load"; exit 1; }

failed=0
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/take.dump" "$tmp/take.reel" "$tmp/other"

# check <expected candidates, one per line> <command line> <words...>: the
# cursor stands at the end of the line, in the last word.
check() {
    local expected=$1 line=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local program=${COMP_WORDS[0]}
    "$(complete -p "$program" | sed 's/.*-F \([^ ]*\) .*/\1/')"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    if [ "$got" != "$(printf '%s\n' "$expected" | sort)" ]; then
        echo "FAIL: '$line': got '$got', expected '$expected'"
        failed=1
    fi
}

nl=$'\n'
check "--output-file=${nl}--output-filter=${nl}--output-format=" "sonvert --output-f" sonvert --output-f
check "--help" "sonvert --he" sonvert --he
check "" "sonvert --input-file=x --he" sonvert --input-file=x --he
check "wav" "sonvert --output-format=w" sonvert --output-format = w
check "--output-format=wav" "sonvert --output-format=w" sonvert --output-format=w
check "pcm${nl}fm" "sonvert --input-format=" sonvert --input-format =
check "unlimited" "sonvert --output-split=u" sonvert --output-split = u
check "$tmp/take.dump" "sonvert --input-file=$tmp/take.d" sonvert --input-file = "$tmp/take.d"
check "--input-file=$tmp/take.dump" "sonvert --input-file=$tmp/take.d" sonvert "--input-file=$tmp/take.d"
check "--input-format=${nl}--records" "sonscan x --" sonscan x --
check "--input-format=${nl}--records${nl}--help${nl}--version" "sonscan --" sonscan --
check "--records" "sonscan --r" sonscan --r
check "fm" "sonscan x --input-format=f" sonscan x --input-format = f
check "--input-format=fm" "sonscan x --input-format=f" sonscan x --input-format=f
check "$tmp/take.dump" "sonscan --records $tmp/take.d" sonscan --records "$tmp/take.d"
check "--version" "pixvert --v" pixvert --v
check "$tmp/take.reel" "pixvert $tmp/take.r" pixvert "$tmp/take.r"
check "$tmp/other" "pixvert $tmp/take.reel $tmp/o" pixvert "$tmp/take.reel" "$tmp/o"
check "lanczos1${nl}lanczos2${nl}lanczos3${nl}lanczos4${nl}lanczos5" \
    "pixvert a b lanc" pixvert a b lanc
check "average" "pixvert a b a" pixvert a b a
check "" "pixvert a b average 1" pixvert a b average 1
check "$tmp/take.reel" "reelscan $tmp/take.r" reelscan "$tmp/take.r"
check "" "reelscan a $tmp/t" reelscan a "$tmp/t"
check "--help" "reelpack --h" reelpack --h
check "$tmp/take.dump" "reelpack a $tmp/take.d" reelpack a "$tmp/take.d"
check "" "reelpack a b 6" reelpack a b 6
exit $failed
