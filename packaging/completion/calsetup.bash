# bash completion for calsetup, the command-line tool of Calibrator Setup.
# Plain bash: it needs none of the bash-completion package's helpers, so it also works when only
# this file is sourced.

_calsetup()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    case $prev in
        --simulate | --family)
            COMPREPLY=($(compgen -W "2600 2650 4718" -- "$cur"))
            return
            ;;
        --port)
            if [[ $cur == /* ]]; then
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            else
                COMPREPLY=($(compgen -W "$(echo {1..16})" -- "$cur"))
            fi
            return
            ;;
        --gpib)
            COMPREPLY=($(compgen -W "$(echo {0..30})" -- "$cur"))
            return
            ;;
        --usb | --ethernet)
            # A serial number or an address: nothing to offer.
            return
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--port --gpib --usb --ethernet --simulate --family
                                 -o --output --json --dry-run --set --csv --all --progress --verbose
                                 -h --help --version" -- "$cur"))
        return
    fi

    # The command words typed so far; options may stand anywhere, and some take a value.
    local -a verb=()
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --port | --gpib | --usb | --ethernet | --simulate | --family | -o | --output) ((i++)) ;;
            -*) ;;
            *) verb+=("${COMP_WORDS[i]}") ;;
        esac
    done

    case "${verb[0]}" in
        "")
            COMPREPLY=($(compgen -W "identify factors specs history clock backup help" -- "$cur"))
            ;;
        backup)
            # backup --all DIR: a folder.
            if ((${#verb[@]} < 2)); then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            fi
            ;;
        factors)
            case "${verb[1]}" in
                "") COMPREPLY=($(compgen -W "backup diff restore drift" -- "$cur")) ;;
                diff)
                    if ((${#verb[@]} < 4)); then
                        compopt -o filenames 2>/dev/null
                        mapfile -t COMPREPLY < <(compgen -W live -- "$cur"; compgen -f -- "$cur")
                    fi
                    ;;
                restore)
                    if ((${#verb[@]} < 3)); then
                        compopt -o filenames 2>/dev/null
                        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                    fi
                    ;;
                drift)
                    compopt -o filenames 2>/dev/null
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                    ;;
            esac
            ;;
        specs)
            case "${verb[1]}" in
                "") COMPREPLY=($(compgen -W "export import" -- "$cur")) ;;
                import)
                    if ((${#verb[@]} < 3)); then
                        compopt -o filenames 2>/dev/null
                        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                    fi
                    ;;
            esac
            ;;
    esac
}

complete -F _calsetup calsetup
