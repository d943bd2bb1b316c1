# bash completion for tonegen                                  -*- shell-script -*-
# Installed as share/bash-completion/completions/tonegen, where
# bash-completion loads it on first use. The options come from
# `tonegen --help`, so this file never lists them a second time.

# The usual bash-completion idioms: _init_completion sets words and cword,
# and each word list is split into COMPREPLY on purpose.
# shellcheck disable=SC2034,SC2207
_tonegen()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -b | --bits)
            COMPREPLY=($(compgen -W '8 12 16' -- "$cur"))
            return
            ;;
        -t | --type)
            COMPREPLY=($(compgen -W 'raw wav' -- "$cur"))
            return
            ;;
        -r | --rate)
            # The usual rates; any whole number from 4000 to 44100 is taken.
            COMPREPLY=($(compgen -W '8000 11025 16000 22050 44100' -- "$cur"))
            return
            ;;
        -f | --frequency | -d | --duration | -a | --amplitude | -p | --phase)
            # A number of the user's choice: nothing to offer.
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2016 # compgen expands it, not this line
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # FILE: any name; .wav ones get a header.
    _filedir
} &&
    complete -F _tonegen tonegen

# ex: filetype=sh
