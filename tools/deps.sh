#!/bin/sh
# Checks the build dependencies. As root on Debian, installs what is missing;
# otherwise prints the exact command that would.
missing=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
need() { # need <package> <test command...>
    pkg=$1; shift
    if ! "$@" >/dev/null 2>&1; then missing="$missing $pkg"; fi
}
need cmake command -v cmake
need g++ command -v g++
need make command -v make
need zlib1g-dev test -f /usr/include/zlib.h
need libdeflate-dev test -f /usr/include/libdeflate.h
# ISA-L's inflate: the frame stream reader's fast decoder.
need libisal-dev test -f /usr/include/isa-l/igzip_lib.h
if command -v dpkg-query >/dev/null 2>&1; then
    need libgtest-dev have_pkg libgtest-dev
fi
# What the tests run besides the programs: groff renders the manual pages,
# ffmpeg and sox read what the programs wrote, GNU parallel and rsync run
# the batch conversion.
need groff-base command -v groff
need ffmpeg command -v ffmpeg
need sox command -v sox
need parallel command -v parallel
need rsync command -v rsync
# flock keeps two convert-dump jobs off one output.
need util-linux command -v flock
# pkg-config builds the recorder example against a staged installation.
need pkgconf command -v pkg-config
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing missing build dependencies:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y $missing || { apt-get update && apt-get install -y $missing; } || exit 1
else
    echo "Missing build dependencies. Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
fi
