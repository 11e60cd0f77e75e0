#!/bin/sh
# Every tracked C and C++ file is formatted as .clang-format says.
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "ci: FAIL: clang-format is not installed (Debian: clang-format)"; exit 1; }
git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "ci: formatting as .clang-format says"
