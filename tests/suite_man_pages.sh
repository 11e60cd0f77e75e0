#!/bin/sh
# Checks every manual page: groff and man render it without a single warning
# and without a request shown as text (a macro that lost its line start); a
# program's page has the sections a user looks for, and agrees with the
# program's own help text (synopsis, options, kernel names, usage lines,
# --help and --version).
#   suite_man_pages.sh <docs folder> <name>=<built program>...
# Fails when groff is missing (tools/deps.sh installs it).
docs=$1
shift
. "$(dirname "$0")/support/checks.sh"
need "Debian: groff-base" groff

# Plain text, one paragraph a line, no hyphenation: words can be grepped.
render() {
    groff -man -Tascii -rLL=400n -rHY=0 -P-cbou "$1" 2>/dev/null
}

# The help text of a program, with its path replaced by its name (and
# without the line before it that names what was wrong).
help_text() {
    "$2" $3 2>&1 >/dev/null | sed '1{/^Error: /d;}' | while IFS= read -r line; do
        case $line in
            *"$2"*) printf '%s%s%s\n' "${line%%"$2"*}" "$1" "${line#*"$2"}" ;;
            *) printf '%s\n' "$line" ;;
        esac
    done
}

# The line of the rendered page that follows the heading $2, trimmed.
section_line() {
    awk -v h="$2" 'found && NF { sub(/^ +/, ""); print; exit } $0 == h { found = 1 }' "$1"
}

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

# A word of the rendered text that is one of the man macros or a common
# request, dot and all: the source has it in the middle of a line.
request='(^|[[:space:]])[.](B|I|BI|BR|IB|IR|RB|RI|SB|SM|SH|SS|TP|PP|LP|P|IP|HP|RS|RE|EX|EE|TH|UR|UE|MT|ME|br|sp|nf|fi|in|ti|ft|ne|bp)([[:space:]]|$)'

pages=0
for page in "$docs"/*.[1-9]; do
    [ -f "$page" ] || continue
    pages=$((pages + 1))
    # Warnings from groff itself (-wall leaves out undefined macros, -ww is
    # every warning) and from man's own checks.
    out=$(groff -z -wall -ww -man "$page" 2>&1) || fail "$page: groff failed"
    [ -z "$out" ] || fail "$page: groff warns: $out"
    if command -v man >/dev/null 2>&1; then
        out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "$page: man failed"
        [ -z "$out" ] || fail "$page: man warns: $out"
    fi
    out=$(render "$page" | grep -E -e "$request")
    [ -z "$out" ] || fail "$page: a request is shown as text: $out"
done
[ "$pages" -gt 0 ] || fail "no manual pages in $docs"

for arg in "$@"; do
    name=${arg%%=*}
    program=${arg#*=}
    page=$docs/$name.1
    [ -f "$page" ] || { fail "$name: no page $page"; continue; }

    text=$tmp/$name.txt
    render "$page" >"$text"
    for section in NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" "OUTPUT FORMAT" \
                   "EXIT STATUS" DIAGNOSTICS EXAMPLES "SEE ALSO"; do
        grep -qx "$section" "$text" || fail "$name: no section $section"
    done
    grep -qx -e OPTIONS -e ARGUMENTS "$text" || fail "$name: no OPTIONS or ARGUMENTS section"
    case $(section_line "$text" NAME) in
        "$name - "*) ;;
        *) fail "$name: NAME line does not start with '$name - '" ;;
    esac

    help=$tmp/$name.help
    case $name in
        sonvert)
            # Every option of the help text is a heading of its own.
            help_text "$name" "$program" -x >"$help"
            options=$(grep -o -e '--[a-z-]*=' "$help" | sort -u)
            [ -n "$options" ] || fail "$name: no options in the help text"
            for o in $options; do
                grep -q -e "^       $o" "$text" || fail "$name: option $o is not described"
            done
            ;;
        *)
            help_text "$name" "$program" >"$help"
            # The synopsis is the usage line without its angle brackets.
            usage=$(head -n 1 "$help" | sed 's/^usage: //; s/[<>]//g')
            synopsis=$(section_line "$text" SYNOPSIS)
            [ "$usage" = "$synopsis" ] || fail "$name: synopsis '$synopsis', usage '$usage'"
            ;;
    esac
    # --help prints that same text on standard output, with status 0; the
    # page describes --help and --version.
    case $name in
        sonvert) usage_args=-x ;;
        *) usage_args= ;;
    esac
    # A wrong command line names its fault on a line of its own first.
    "$program" $usage_args 2>&1 >/dev/null | sed '1{/^Error: /d;}' >"$tmp/$name.usage"
    "$program" --help >"$tmp/$name.stdout" 2>/dev/null ||
        fail "$name: --help does not end with status 0"
    cmp -s "$tmp/$name.usage" "$tmp/$name.stdout" ||
        fail "$name: --help prints something else than the help text"
    for o in --help --version; do
        grep -q -e "^       $o\( \|\$\)" "$text" || fail "$name: option $o is not described"
    done
    # The footer names the project and its version as --version does
    # ("sonvert (mediadump) 1.0.0" and "mediadump 1.0.0").
    footer=$(sed -n '1s/^\.TH [^ ]* [^ ]* [^ ]* "\([^"]*\)".*/\1/p' "$page")
    version=$("$program" --version | sed -n '1s/^[^ ]* (\([^)]*\)) \(.*\)$/\1 \2/p')
    [ -n "$version" ] && [ "$footer" = "$version" ] ||
        fail "$name: the footer names '$footer', --version '$version'"
    case $name in
        pixvert)
            # Every kernel the help text offers is described.
            for algo in $(sed -n 's/^\(lanczos[0-9]*\|average\): .*/\1/p' "$help"); do
                grep -q -e "$algo" "$text" || fail "$name: kernel $algo is not described"
            done
            ;;
        sonscan | reelscan | reelpack)
            # The page quotes the first usage line as the program prints it.
            first=$(head -n 1 "$help")
            grep -qxF "              $first" "$text" || fail "$name: usage line '$first' is not quoted"
            ;;
    esac
done
exit $failed
