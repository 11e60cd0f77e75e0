#!/bin/sh
# Installs the build into a staging folder and checks what arrived: exactly
# the programs and their manual pages, runnable from there and found by man;
# then `make uninstall` removes every file again.
#   suite_install.sh <cmake> <build folder> <source folder> <bindir> <mandir> <name>=<built program>...
cmake=$1 build=$2 source=$3 bindir=$4 mandir=$5
shift 5

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

tmp=$(mktemp -d) || exit 1
stage=$tmp/stage
# Installing rewrites the build's install manifest, which `make uninstall`
# reads: keep the one of a real installation.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest.kept"
restore() {
    if [ -f "$tmp/manifest.kept" ]; then
        cp -p "$tmp/manifest.kept" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$tmp"
}
trap restore EXIT

"$cmake" --install "$build" --prefix "$stage" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; exit 1; }

expected=$tmp/expected
for arg in "$@"; do
    name=${arg%%=*}
    echo "$bindir/$name"
    echo "$mandir/man1/$name.1"
done | sort >"$expected"
(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort) >"$tmp/installed"
cmp -s "$expected" "$tmp/installed" ||
    fail "installed files differ from the expected ones:
$(diff "$expected" "$tmp/installed")"

for arg in "$@"; do
    name=${arg%%=*}
    program=${arg#*=}
    installed=$stage/$bindir/$name
    [ -x "$installed" ] || { fail "$name: not installed as an executable"; continue; }
    cmp -s "$program" "$installed" || fail "$name: installed program differs from the built one"
    cmp -s "$source/docs/$name.1" "$stage/$mandir/man1/$name.1" ||
        fail "$name: installed page differs from docs/$name.1"
    # Runs from the staging folder alone: without arguments every program
    # prints its usage text and ends with status 1.
    (cd "$tmp" && "$installed" >/dev/null 2>"$tmp/err")
    status=$?
    [ "$status" = 1 ] && [ -s "$tmp/err" ] ||
        fail "$name: installed program without arguments gave status $status"
    if command -v man >/dev/null 2>&1; then
        found=$(man -M "$stage/$mandir" -w "$name" 2>/dev/null)
        [ "$found" = "$stage/$mandir/man1/$name.1" ] ||
            fail "$name: man -M finds '$found'"
    fi
done

if command -v make >/dev/null 2>&1; then
    make -s -C "$source" uninstall BUILD="$build" >"$tmp/uninstall.log" 2>&1 ||
        { cat "$tmp/uninstall.log"; fail "make uninstall failed"; }
    left=$(cd "$stage" && find . ! -type d)
    [ -z "$left" ] || fail "make uninstall left: $left"
fi
exit $failed
