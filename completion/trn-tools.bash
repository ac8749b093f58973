# bash completion for trunker, untrunker, dospatch, patchscript and
# trnmount: verbs,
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

# A word of the line as the command will get it: the quotes and backslashes
# of the shell taken off by hand, never by eval, so nothing on the line runs.
# Sets REPLY.
_trn_dequote()
{
    local word=$1 k=0 char quote="" LC_ALL=C
    REPLY=""
    while ((k < ${#word})); do
        char=${word:k:1}
        ((++k))
        if [ "$quote" = "'" ]; then
            if [ "$char" = "'" ]; then quote=""; else REPLY+=$char; fi
        elif [ "$char" = "\\" ] && [ "$quote" != '"' -o "${word:k:1}" = '"' -o "${word:k:1}" = "\\" \
                                   -o "${word:k:1}" = '$' -o "${word:k:1}" = '`' ]; then
            REPLY+=${word:k:1}
            ((++k))
        elif [ "$char" = '"' ]; then
            if [ -n "$quote" ]; then quote=""; else quote='"'; fi
        elif [ "$char" = "'" ] && [ -z "$quote" ]; then
            quote="'"
        else
            REPLY+=$char
        fi
    done
}

# One line of untrunker list --names as the name's bytes: \\, \t, \n, \r and
# \ooo read back, any other backslash kept, as the program writes them.
# Sets REPLY.
_trn_unescape()
{
    local line=$1 k=0 char next LC_ALL=C
    REPLY=""
    while ((k < ${#line})); do
        char=${line:k:1}
        next=${line:k+1:1}
        if [ "$char" != "\\" ]; then
            REPLY+=$char
            ((++k))
            continue
        fi
        case $next in
        "\\") REPLY+="\\"; ((k += 2)) ;;
        t) REPLY+=$'\t'; ((k += 2)) ;;
        n) REPLY+=$'\n'; ((k += 2)) ;;
        r) REPLY+=$'\r'; ((k += 2)) ;;
        [0-7])
            local escaped
            printf -v escaped "\\${line:k+1:3}"
            REPLY+=$escaped
            ((k += 4)) ;;
        *) REPLY+="\\"; ((++k)) ;;
        esac
    done
}

# The entry names of package that begin with the word, with / for \. A name
# comes from whoever made the package: it is compared as a plain string and
# offered quoted for the line, never expanded.
_trn_names()
{
    local package word line name
    _trn_dequote "$1"
    package=$REPLY
    _trn_dequote "$2"
    word=${REPLY//\\//}
    [ -f "$package" ] || return
    compopt -o noquote 2> /dev/null || true
    while IFS= read -r line; do
        _trn_unescape "$line"
        name=${REPLY//\\//}
        if [[ $name == "$word"* ]]; then
            printf -v name '%q' "$name"
            COMPREPLY+=("$name")
        fi
    done < <(untrunker list --names -- "$package" 2> /dev/null)
}

_untrunker()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local verbs="list test extract cat sums diff script convert"
    COMPREPLY=()
    case $prev in
    --algorithm) COMPREPLY=($(compgen -W "crc32 md5 sha1 sha256" -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W "zip tar tar.gz tar.xz 7z" -- "$cur")); return ;;
    -C) _trn_folders "$cur"; return ;;
    esac
    local verb="" k operands=() folder_given=""
    for ((k = 1; k < COMP_CWORD; ++k)); do
        case ${COMP_WORDS[k]} in
        -C) folder_given=1; ((++k)) ;;
        --algorithm | --format) ((++k)) ;;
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
        convert) options+=" --format" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    local count=${#operands[@]}
    case $verb in
    test | script) [ "$count" -eq 0 ] && _trn_files "$cur" ;;
    convert) [ "$count" -lt 2 ] && _trn_files "$cur" ;;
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
    --from) _trn_files "$cur"; return ;;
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
        --update) options+=" --from --dry-run" ;;
        --delete) options="--dry-run" ;;
        --create) options+=" --from --allow-empty" ;;
        --print-script) ;;
        *) options="" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    local k package=""
    for ((k = 2; k < COMP_CWORD; ++k)); do
        case ${COMP_WORDS[k]} in
        -C | --text1 | --text2 | --exclude | --from) ((++k)) ;;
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
        COMPREPLY=($(compgen -W "make check import export apply conflicts reverse page --help --version" -- "$cur"))
        return
    fi
    local previous=${COMP_WORDS[COMP_CWORD - 1]}
    if [ "$previous" = -C ]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    fi
    # A title is the author's own words.
    if [ "$previous" = --title ]; then
        return
    fi
    if [[ $cur == -* ]]; then
        local options="--help"
        case ${COMP_WORDS[1]} in
        make) options+=" --name -o --output --kit --label" ;;
        import) options+=" --name -o --output" ;;
        check | apply) options+=" --skip-identity -C" ;;
        export) options+=" --ips --bps --vcdiff -o --output" ;;
        reverse) options+=" -o --output --kit" ;;
        conflicts) options+=" -C" ;;
        page) options+=" --title --readme -o --output" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _trn_files "$cur"
}

# trnmount [--kit MEMBER]... [--later-wins] [--saves DIR] [-f] [-d] [-s]
# [-o OPTIONS] PACKAGE|GAMEDIR MOUNTPOINT: a kit or script after --kit,
# folders after --saves and for the mount point, a package or a folder first.
_trnmount()
{
    local cur=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $previous in
    --kit) _trn_files "$cur"; return ;;
    --saves) _trn_folders "$cur"; return ;;
    -o) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--kit --later-wins --saves -f -d -s -o --help --version" -- "$cur"))
        return
    fi
    local k operands=0
    for ((k = 1; k < COMP_CWORD; ++k)); do
        case ${COMP_WORDS[k]} in
        --kit | --saves | -o) ((++k)) ;;
        -*) ;;
        *) ((++operands)) ;;
        esac
    done
    if ((operands == 0)); then _trn_files "$cur"; else _trn_folders "$cur"; fi
}

complete -F _untrunker untrunker
complete -F _trunker trunker
complete -F _dospatch dospatch
complete -F _patchscript patchscript
complete -F _trnmount trnmount
