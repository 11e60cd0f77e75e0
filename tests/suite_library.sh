#!/bin/sh
# The frame stream library as a recorder meets it: installs the build into
# a staging folder, checks the names the shared library exports, builds
# examples/recorder against that installation
# through pkg-config and through find_package (shared and static, from a
# project in C alone), runs each build and lists the stream it wrote with
# reelscan; then builds tests/library, a caller that passes null to every
# entry point, against the static library through find_package and
# pkg-config --static.
#   suite_library.sh <cmake> <build folder> <source folder> <libdir> <reelscan>
#                    <C compiler> <C++ compiler> [<compile and link flags>]
# In a cross build, SUITE_EMULATOR is the command that runs the recorder.
cmake=$1 build=$2 source=$3 libdir=$4 reelscan=$5 cc=$6 cxx=$7 flags=${8:-}
. "$(dirname "$0")/support/checks.sh"
need "Debian: pkgconf, binutils; make deps installs them" pkg-config readelf nm

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
"$cmake" --install "$build" --prefix "$stage" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; exit 1; }

# The shared library: its SONAME, and the entry points as its only names,
# so that nothing inside it meets a name of the program that loads it.
library=$stage/$libdir/libmediadump-framestream.so
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmediadump-framestream.so.1 ] || fail "SONAME is '$soname'"
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sort | tr '\n' ' ')
entry_points="fis_close fis_next_frame fis_next_header fis_open fis_open_fd fos_close fos_open fos_open_fd fos_save_frame frame_create frame_release framestream_version "
[ "$exported" = "$entry_points" ] || fail "the shared library exports: $exported"

# The stream every build must write: 3 frames of 40x30, 40 ms apart.
expected="Frame #1: 40*30, timeseq = 0.
Frame #2: 40*30, timeseq = 40000000.
Frame #3: 40*30, timeseq = 80000000."

# check <name> <recorder> <shared: yes|no>
check() {
    name=$1 recorder=$2 shared=$3
    [ -x "$recorder" ] || { fail "$name: no recorder was built"; return; }
    needs=$(readelf -d "$recorder" | grep -c 'NEEDED.*libmediadump-framestream\.so\.1')
    if [ "$shared" = yes ]; then
        [ "$needs" = 1 ] || fail "$name: does not load libmediadump-framestream.so.1"
    else
        [ "$needs" = 0 ] || fail "$name: loads the shared library instead of the static one"
    fi
    out=$tmp/$name.reel
    LD_LIBRARY_PATH=$stage/$libdir ${SUITE_EMULATOR-} "$recorder" "$out" 40 30 3 40000000 2>"$tmp/err"
    status=$?
    [ "$status" = 0 ] && [ ! -s "$tmp/err" ] || fail "$name: status $status, said: $(cat "$tmp/err")"
    listing=$("$reelscan" "$out" 2>&1)
    [ "$listing" = "$expected" ] || fail "$name: reelscan lists
$listing"
    cmp -s "$out" "$tmp/first.reel" || [ ! -f "$tmp/first.reel" ] || fail "$name: wrote other bytes than the first build"
    [ -f "$tmp/first.reel" ] || cp "$out" "$tmp/first.reel"
    # The library's failure reaches the recorder as a message it prints.
    missing=$tmp/no/such/folder.reel
    LD_LIBRARY_PATH=$stage/$libdir ${SUITE_EMULATOR-} "$recorder" "$missing" 4 4 1 1 2>"$tmp/err"
    status=$?
    [ "$status" = 1 ] && [ "$(cat "$tmp/err")" = "fos_open: Can't open output file $missing." ] ||
        fail "$name: a missing folder gave status $status and: $(cat "$tmp/err")"
}

# pkg-config, the shared library.
PKG_CONFIG_PATH=$stage/$libdir/pkgconfig
export PKG_CONFIG_PATH
if pc=$(pkg-config --cflags --libs mediadump-framestream); then
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $flags -o "$tmp/recorder-pkg-config" "$source/examples/recorder/recorder.c" $pc \
        >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "pkg-config: the recorder does not build"; }
    check pkg-config "$tmp/recorder-pkg-config" yes
else
    fail "pkg-config does not find mediadump-framestream in $PKG_CONFIG_PATH"
fi

# find_package, the shared and the static library.
for kind in shared static; do
    static=OFF
    [ $kind = static ] && static=ON
    "$cmake" -S "$source/examples/recorder" -B "$tmp/build-$kind" -DCMAKE_PREFIX_PATH="$stage" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DRECORDER_STATIC=$static >"$tmp/build.log" 2>&1 &&
        "$cmake" --build "$tmp/build-$kind" >>"$tmp/build.log" 2>&1 ||
        { cat "$tmp/build.log"; fail "find_package, $kind: the recorder does not build"; }
    shared=yes
    [ $kind = static ] && shared=no
    check "find_package-$kind" "$tmp/build-$kind/recorder" $shared
done
# A careless caller in C, linked with the static library alone, through
# find_package and through pkg-config --static: every entry point refuses a
# null stream or frame, and the version query and macros agree. Linked
# without --as-needed, each loads every library the package names for a
# static link, ISA-L among them, whether or not its calls reach it.
# check_null <name> <null caller>
no_as_needed=-Wl,--no-as-needed
check_null() {
    name=$1 null_calls=$2
    [ -x "$null_calls" ] || return
    needs=$(readelf -d "$null_calls")
    echo "$needs" | grep -q 'NEEDED.*libmediadump-framestream' &&
        fail "$name: the null caller loads the shared library"
    echo "$needs" | grep -q 'NEEDED.*\[libisal\.so\.' || fail "$name: the null caller does not load ISA-L"
    said=$(${SUITE_EMULATOR-} "$null_calls" 2>&1) || fail "$name: the null caller: $said"
}
"$cmake" -S "$source/tests/library" -B "$tmp/build-null" -DCMAKE_PREFIX_PATH="$stage" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags $no_as_needed" \
    >"$tmp/build.log" 2>&1 && "$cmake" --build "$tmp/build-null" >>"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log"; fail "find_package: the null caller does not build"; }
check_null find_package "$tmp/build-null/null_calls"
# pkg-config names the library for either kind; the static one is named by
# its file.
if pc=$(pkg-config --static --cflags --libs mediadump-framestream); then
    pc=$(echo "$pc" | sed 's/-lmediadump-framestream\b/-l:libmediadump-framestream.a/')
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $flags $no_as_needed -o "$tmp/null-pkg-config" "$source/tests/library/null_calls.c" $pc \
        >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "pkg-config --static: the null caller does not build"; }
    check_null "pkg-config --static" "$tmp/null-pkg-config"
else
    fail "pkg-config --static does not find mediadump-framestream's requirements"
fi
exit $failed
