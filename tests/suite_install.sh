#!/bin/sh
# `make install` as a user or a packager runs it: installs the build under a
# prefix, then again staged with DESTDIR, and checks what arrived: exactly
# the programs (stripped), their manual pages and bash completion, the
# frame stream library with its headers, pkg-config file and CMake package,
# and the licence; the programs run from there and man finds the pages.
# `make uninstall` then removes the staged files and touches nothing
# outside the stage, and after it the live ones.
#   suite_install.sh <build folder> <source folder> <bindir> <mandir> <libdir> <includedir>
#                    <docdir> <version> <configuration> <strip> <datadir> <name>=<built program>...
# In a cross build, SUITE_EMULATOR is the command that runs the programs.
build=$1 source=$2 bindir=$3 mandir=$4 libdir=$5 includedir=$6 docdir=$7 version=$8 config=$9
strip=${10} datadir=${11}
shift 11
. "$(dirname "$0")/support/checks.sh"
need "Debian: make, binutils" make "$strip"

tmp=$(mktemp -d) || exit 1
# Each install root has its list of installed files in the build, which
# `make uninstall` reads: those of this test's roots go with it.
trap 'rm -rf "$tmp" "$build/installs$tmp"' EXIT

install_to() { # install_to <prefix> [<destdir>]
    make -s -C "$source" install-built BUILD="$build" PREFIX="$1" DESTDIR="${2:-}" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log"; fail "make install-built PREFIX=$1 DESTDIR=${2:-} failed"; exit 1; }
}
files_in() {
    (cd "$1" && find . ! -type d | sed 's|^\./||' | sort)
}

config_lower=$(echo "$config" | tr '[:upper:]' '[:lower:]')
expected=$tmp/expected
{
    for arg in "$@"; do
        name=${arg%%=*}
        echo "$bindir/$name"
        echo "$mandir/man1/$name.1"
        echo "$datadir/bash-completion/completions/$name"
    done
    for header in frame.h frame_error.h frame_input_stream.h frame_output_stream.h frame_version.h; do
        echo "$includedir/mediadump/$header"
    done
    echo "$mandir/man3/mediadump-framestream.3"
    echo "$libdir/libmediadump-framestream.a"
    echo "$libdir/libmediadump-framestream.so"
    echo "$libdir/libmediadump-framestream.so.${version%%.*}"
    echo "$libdir/libmediadump-framestream.so.$version"
    echo "$libdir/pkgconfig/mediadump-framestream.pc"
    for file in config config-version targets "targets-$config_lower"; do
        echo "$libdir/cmake/mediadump/mediadump-$file.cmake"
    done
    echo "$docdir/LICENSE"
    for script in convert-dump encode-recording; do
        echo "$bindir/$script"
    done
    echo "$mandir/man1/encode-recording.1"
} | sort >"$expected"

live=$tmp/live
stage=$tmp/stage
install_to "$live"
files_in "$live" >"$tmp/installed"
cmp -s "$expected" "$tmp/installed" ||
    fail "installed files differ from the expected ones:
$(diff "$expected" "$tmp/installed")"
cmp -s "$source/LICENSE" "$live/$docdir/LICENSE" || fail "the installed LICENSE differs from the one in the source"

for arg in "$@"; do
    name=${arg%%=*}
    program=${arg#*=}
    installed=$live/$bindir/$name
    [ -x "$installed" ] || { fail "$name: not installed as an executable"; continue; }
    # Stripped, as install/strip does it: the built program less its symbols.
    cp "$program" "$tmp/stripped" && "$strip" "$tmp/stripped" && cmp -s "$tmp/stripped" "$installed" ||
        fail "$name: installed program is not the built one stripped"
    cmp -s "$source/docs/$name.1" "$live/$mandir/man1/$name.1" ||
        fail "$name: installed page differs from docs/$name.1"
    cmp -s "$source/docs/completion.bash" "$live/$datadir/bash-completion/completions/$name" ||
        fail "$name: installed completion differs from docs/completion.bash"
    # Runs from the installation alone: without arguments every program
    # prints its usage text and ends with status 1.
    (cd "$tmp" && ${SUITE_EMULATOR-} "$installed" >/dev/null 2>"$tmp/err")
    status=$?
    [ "$status" = 1 ] && [ -s "$tmp/err" ] ||
        fail "$name: installed program without arguments gave status $status"
    if command -v man >/dev/null 2>&1; then
        found=$(man -M "$live/$mandir" -w "$name" 2>/dev/null)
        [ "$found" = "$live/$mandir/man1/$name.1" ] ||
            fail "$name: man -M finds '$found'"
    fi
done

# The scripts, as they are in tools/, run from there.
for script in convert-dump encode-recording; do
    installed=$live/$bindir/$script
    [ -x "$installed" ] || { fail "$script: not installed as an executable"; continue; }
    cmp -s "$source/tools/$script" "$installed" || fail "$script: installed script differs from tools/$script"
done
"$live/$bindir/encode-recording" --help >"$tmp/help" 2>&1 && grep -q '^usage: encode-recording ' "$tmp/help" ||
    fail "the installed encode-recording --help: $(cat "$tmp/help")"
cmp -s "$source/docs/encode-recording.1" "$live/$mandir/man1/encode-recording.1" ||
    fail "encode-recording: installed page differs from docs/encode-recording.1"

# Staged for a package, with the same prefix: everything lands under the
# stage, and uninstalling removes exactly that, never the live files.
install_to "$live" "$stage"
files_in "$stage$live" >"$tmp/staged"
cmp -s "$expected" "$tmp/staged" || fail "staged files differ from the expected ones:
$(diff "$expected" "$tmp/staged")"
[ "$(files_in "$stage" | wc -l)" = "$(wc -l <"$expected")" ] || fail "files staged outside the prefix"
# uninstall <prefix> [<destdir>]
uninstall() {
    make -s -C "$source" uninstall BUILD="$build" PREFIX="$1" DESTDIR="${2:-}" >"$tmp/uninstall.log" 2>&1 ||
        { cat "$tmp/uninstall.log"; fail "make uninstall PREFIX=$1 DESTDIR=${2:-} failed"; }
}
uninstall "$live" "$stage"
left=$(files_in "$stage")
[ -z "$left" ] || fail "make uninstall left in the stage: $left"
left=$(cd "$stage" && find . -name mediadump)
[ -z "$left" ] || fail "make uninstall left the project's folders: $left"
files_in "$live" >"$tmp/still"
cmp -s "$expected" "$tmp/still" || fail "make uninstall of the stage removed live files:
$(diff "$expected" "$tmp/still")"
# The install before the staged one can still be uninstalled, and then
# there is nothing left to uninstall under either root.
uninstall "$live"
left=$(files_in "$live")
[ -z "$left" ] || fail "make uninstall of the live install left: $left"
for destdir in "" "$stage"; do
    uninstall "$live" "$destdir"
    grep -q "^Nothing to uninstall in $destdir$live: " "$tmp/uninstall.log" ||
        fail "a second make uninstall DESTDIR=$destdir says: $(cat "$tmp/uninstall.log")"
done
exit $failed
