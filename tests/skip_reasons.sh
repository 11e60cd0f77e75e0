#!/bin/sh
# After ctest: one line for every test that skipped itself, with the reason
# it gave, so that a skip is never silent.
#   skip_reasons.sh <build folder>
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = "" }
    /: Skipped$/ { getline reason }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { print "skipped: " name ": " reason }
' "$log"
