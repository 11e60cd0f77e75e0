# Bash completion for sonvert, sonscan, pixvert, reelscan and reelpack. Installed
# once under each program's name, where bash-completion looks for it; it can
# also be sourced by hand.

# Sets COMPREPLY to the candidates ($2 ...) that complete the value after
# the '=' of the option word $1, whether or not bash split the word at '='.
_mediadump_values()
{
    local word=$1 option=${1%%=*}= value=${1#*=} candidate
    shift
    COMPREPLY=()
    for candidate in "$@"; do
        [[ $candidate == "$value"* ]] || continue
        if [[ ${COMP_WORDS[COMP_CWORD]} == "$word" ]]; then
            COMPREPLY+=("$option$candidate")
        else
            COMPREPLY+=("$candidate")
        fi
    done
}

# The word being completed as the user sees it, '=' and all.
_mediadump_word()
{
    local line=${COMP_LINE:0:COMP_POINT}
    printf '%s' "${line##*[[:space:]]}"
}

_mediadump_files()
{
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$1"))
    compopt -o filenames 2>/dev/null
}

_mediadump_sonvert()
{
    local word
    word=$(_mediadump_word)
    case $word in
        --input-file=* | --output-file=*)
            local IFS=$'\n' value=${word#*=} option=${word%%=*}=
            COMPREPLY=($(compgen -f -- "$value"))
            compopt -o filenames 2>/dev/null
            if [[ ${COMP_WORDS[COMP_CWORD]} == "$word" ]]; then
                COMPREPLY=("${COMPREPLY[@]/#/$option}")
            fi
            ;;
        --input-format=*) _mediadump_values "$word" pcm fm ;;
        --output-format=*) _mediadump_values "$word" raw wav ;;
        --output-split=*) _mediadump_values "$word" unlimited ;;
        *)
            local options=(--input-file= --input-format= --output-file= --output-format=
                           --output-rate= --output-split= --output-gain= --output-attenuation=
                           --output-filter=)
            ((COMP_CWORD == 1)) && options+=(--help --version)
            COMPREPLY=($(compgen -W "${options[*]}" -- "$word"))
            compopt -o nospace 2>/dev/null
            ;;
    esac
}

# The options anywhere, the dump's name once, --help and --version first.
_mediadump_sonscan()
{
    local word
    word=$(_mediadump_word)
    case $word in
        --input-format=*) _mediadump_values "$word" pcm fm ;;
        -*)
            local options=(--input-format= --records)
            ((COMP_CWORD == 1)) && options+=(--help --version)
            COMPREPLY=($(compgen -W "${options[*]}" -- "$word"))
            [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
            ;;
        *) _mediadump_files "${COMP_WORDS[COMP_CWORD]}" ;;
    esac
}

# --help and --version as the first argument, else file names.
_mediadump_first()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    else
        _mediadump_files "$cur"
    fi
}

_mediadump_pixvert()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    case $COMP_CWORD in
        1) _mediadump_first ;;
        2) _mediadump_files "$cur" ;;
        3) COMPREPLY=($(compgen -W "average lanczos1 lanczos2 lanczos3 lanczos4 lanczos5" -- "$cur")) ;;
        *) COMPREPLY=() ;;
    esac
}

_mediadump_reelscan()
{
    if ((COMP_CWORD == 1)); then
        _mediadump_first
    else
        COMPREPLY=()
    fi
}

_mediadump_reelpack()
{
    case $COMP_CWORD in
        1) _mediadump_first ;;
        2) _mediadump_files "${COMP_WORDS[COMP_CWORD]}" ;;
        *) COMPREPLY=() ;;
    esac
}

complete -F _mediadump_sonvert sonvert
complete -F _mediadump_sonscan sonscan
complete -F _mediadump_pixvert pixvert
complete -F _mediadump_reelscan reelscan
complete -F _mediadump_reelpack reelpack
