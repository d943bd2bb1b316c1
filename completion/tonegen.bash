# SPDX-License-Identifier: MIT
# bash completion for tonegen                                  -*- shell-script -*-
# Installed as share/bash-completion/completions/tonegen, where the
# bash-completion package (Debian's bash-completion, which this file needs:
# _init_completion, _parse_help, _filedir) loads it on first use. The
# options come from `tonegen --help`, so this file never lists them a
# second time; it offers the values an option takes.

# The usual bash-completion idioms: _init_completion sets words and cword,
# and each word list is split into COMPREPLY on purpose.
# shellcheck disable=SC2034,SC2207
_tonegen()
{
    local cur prev words cword split
    _init_completion -s || return

    # --legacy anywhere on the line (values are judged once all are read)
    # selects the dialog's computation and ranges.
    local legacy=false word
    for word in "${words[@]}"; do
        [[ $word == --leg* ]] && legacy=true
    done

    case $prev in
        -b | --bits)
            if $legacy; then
                COMPREPLY=($(compgen -W '8 12 16' -- "$cur"))
            else
                COMPREPLY=($(compgen -W '8 16 24 32' -- "$cur"))
            fi
            return
            ;;
        -t | --type)
            COMPREPLY=($(compgen -W 'raw wav rf64' -- "$cur"))
            return
            ;;
        -r | --rate)
            # The usual rates; any whole number in the range is taken
            # (1 to 1000000, or 4000 to 44100 with --legacy).
            if $legacy; then
                COMPREPLY=($(compgen -W '8000 11025 16000 22050 44100' -- "$cur"))
            else
                COMPREPLY=($(compgen -W '8000 11025 16000 22050 44100 48000 88200 96000 192000' -- "$cur"))
            fi
            return
            ;;
        -c | --channels)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8' -- "$cur"))
            return
            ;;
        -a | --amplitude)
            # A percent, or a level in dBFS with its unit: the unit is
            # offered once a number is typed.
            [[ $cur == -* && $cur != *[dD]* ]] && COMPREPLY=("${cur}dB")
            return
            ;;
        -f | --frequency | --cycles | -d | --duration | -n | --samples | -p | --phase)
            # A number of the user's choice: nothing to offer.
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        # Only the option lines of the help: two blanks and a short form,
        # or six blanks and a long one; its prose names options too.
        # shellcheck disable=SC2016 # compgen expands it, not this line
        COMPREPLY=($(compgen -W '$("$1" --help 2>/dev/null | grep -E "^  -[a-z], --|^      --" | _parse_help -)' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # FILE: any name; .wav ones get a header.
    _filedir
} &&
    complete -F _tonegen tonegen

# ex: filetype=sh
