# bash completion for zirassist
_zirassist()
{
    local cur prev words cword
    _init_completion || return

    local commands="database source project run online update help"
    local layouts="tab comma semicolon pipe fixed"

    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --version --help" -- "$cur"))
        return
    fi

    case $prev in
        --source)
            _filedir
            return
            ;;
        --layout)
            COMPREPLY=($(compgen -W "$layouts" -- "$cur"))
            return
            ;;
        --relate)
            COMPREPLY=($(compgen -W "auto" -- "$cur"))
            return
            ;;
        --default-decision)
            COMPREPLY=($(compgen -W "ignore cancel" -- "$cur"))
            return
            ;;
        --project | --table | --sheet | --rows | --barcode-start | --decide)
            return
            ;;
    esac

    case ${words[1]} in
        database)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "upgrade" -- "$cur"))
            else
                _filedir
            fi
            ;;
        source)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "show" -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--sheet --rows --layout --help" -- "$cur"))
            else
                _filedir
            fi
            ;;
        project)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "list new set fields show rename delete clear" -- "$cur"))
            elif [[ ${words[2]} == fields && $cword -eq 3 ]]; then
                COMPREPLY=($(compgen -W "options" -- "$cur"))
            elif [[ $cur == -* ]]; then
                case ${words[2]} in
                    delete | clear) COMPREPLY=($(compgen -W "--yes --help" -- "$cur")) ;;
                    *) COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
                esac
            fi
            ;;
        run)
            COMPREPLY=($(compgen -W "--project --table --source --sheet --layout --relate
                --update --overwrite --ignore-empty --no-ignore-empty --barcode-start --decide
                --default-decision --quiet --help" -- "$cur"))
            ;;
        online)
            if [[ $cword -eq 2 ]]; then
                COMPREPLY=($(compgen -W "test" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "--project --help" -- "$cur"))
            fi
            ;;
        update)
            [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "check" -- "$cur"))
            ;;
        help)
            [[ $cword -eq 2 ]] && COMPREPLY=($(compgen -W "database source project run online update" -- "$cur"))
            ;;
    esac
} &&
    complete -F _zirassist zirassist
