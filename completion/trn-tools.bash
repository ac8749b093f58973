# bash completion for trunker, untrunker, dospatch and patchscript: verbs,
# options, files where a file goes, and for a NAME operand the names of
# the package on the line (untrunker list --names), offered with / for \,
# which every NAME takes alike.

# Files and folders that begin with the word.
_trn_files()
{
    local IFS=$'\n'
    compopt -o filenames 2> /dev/null || true
    COMPREPLY+=($(compgen -f -- "$1"))
}

_trn_folders()
{
    local IFS=$'\n'
    compopt -o filenames 2> /dev/null || true
    COMPREPLY+=($(compgen -d -- "$1"))
}

# The entry names of package that begin with the word.
_trn_names()
{
    local package=$1 word=$2 IFS=$'\n' names
    [ -f "$package" ] || return
    names=$(untrunker list --names -- "$package" 2> /dev/null | tr '\\' '/')
    compopt -o noquote 2> /dev/null || true
    COMPREPLY+=($(compgen -W "$names" -- "$word"))
}

_untrunker()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local verbs="list test extract cat sums diff script"
    COMPREPLY=()
    case $prev in
    --algorithm) COMPREPLY=($(compgen -W "crc32 md5 sha1 sha256" -- "$cur")); return ;;
    -C) _trn_folders "$cur"; return ;;
    esac
    local verb="" k operands=() folder_given=""
    for ((k = 1; k < COMP_CWORD; ++k)); do
        case ${COMP_WORDS[k]} in
        -C) folder_given=1; ((++k)) ;;
        --algorithm) ((++k)) ;;
        -*) ;;
        *) if [ -z "$verb" ]; then verb=${COMP_WORDS[k]}; else operands+=("${COMP_WORDS[k]}"); fi ;;
        esac
    done
    if [ -z "$verb" ]; then
        COMPREPLY=($(compgen -W "$verbs --help --version" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        local options="--help"
        case $verb in
        list) options+=" --json --names" ;;
        extract) options+=" --force --keep --quiet --verbose -C" ;;
        sums) options+=" --algorithm" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    local count=${#operands[@]}
    case $verb in
    test | script) [ "$count" -eq 0 ] && _trn_files "$cur" ;;
    diff) [ "$count" -lt 2 ] && _trn_files "$cur" ;;
    list | cat | sums)
        if [ "$count" -eq 0 ]; then _trn_files "$cur"; else _trn_names "${operands[0]}" "$cur"; fi ;;
    extract)
        if [ "$count" -eq 0 ]; then
            _trn_files "$cur"
        elif [ "$count" -eq 1 ] && [ -z "$folder_given" ]; then
            _trn_folders "$cur"
        else
            _trn_names "${operands[0]}" "$cur"
        fi ;;
    esac
}

_trunker()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $prev in
    -C) _trn_folders "$cur"; return ;;
    --text1 | --text2 | --exclude) return ;;
    esac
    if [ "$COMP_CWORD" -eq 1 ]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--create --print-script --update --delete --help --version" -- "$cur"))
        else
            _trn_files "$cur"
        fi
        return
    fi
    local mode=${COMP_WORDS[1]}
    if [[ $cur == -* ]]; then
        local options="--dos-names --text1 --text2 --exclude --skip-unstorable -C"
        case $mode in
        --update) options+=" --dry-run" ;;
        --delete) options="--dry-run" ;;
        --create | --print-script) ;;
        *) options="" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    local k package=""
    for ((k = 2; k < COMP_CWORD; ++k)); do
        case ${COMP_WORDS[k]} in
        -C | --text1 | --text2 | --exclude) ((++k)) ;;
        -*) ;;
        *) package=${COMP_WORDS[k]}; break ;;
        esac
    done
    case $mode in
    --create | --print-script | --update) _trn_files "$cur" ;;
    --delete) if [ -z "$package" ]; then _trn_files "$cur"; else _trn_names "$package" "$cur"; fi ;;
    esac
}

_dospatch()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
    elif [ "$COMP_CWORD" -eq 1 ]; then
        _trn_files "$cur"
    fi
}

_patchscript()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "make check import export apply reverse --help --version" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        local options="--help"
        case ${COMP_WORDS[1]} in
        make | import) options+=" --name" ;;
        check | apply) options+=" --skip-identity" ;;
        export) options+=" --ips --bps" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _trn_files "$cur"
}

complete -F _untrunker untrunker
complete -F _trunker trunker
complete -F _dospatch dospatch
complete -F _patchscript patchscript
