#!/usr/bin/env bash
# The bash completion: verbs, options, files, and the entry names of the
# package on the line.
#   completion_test.sh BIN_FOLDER COMPLETION_FILE
set -euo pipefail
PATH="$1:$PATH"
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p DATA && printf one > 'DATA/LEVEL1.MAP' && printf two > README.TXT
trunker --create GAME.TRN DATA README.TXT --dos-names > /dev/null
failed=0
expect() {  # expected offers (joined by |), then the words on the line
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "_${COMP_WORDS[0]}"
    local got
    got=$(IFS='|'; echo "${COMPREPLY[*]:-}")
    if [ "$got" != "$wanted" ]; then
        echo "for '${COMP_WORDS[*]}': offered '$got', not '$wanted'"
        failed=1
    fi
}
expect "list|test|extract|cat|sums|diff|script|convert|--help|--version" untrunker ""
expect "extract" untrunker ex
expect "--help|--json|--names" untrunker list --
expect "crc32|md5|sha1|sha256" untrunker sums --algorithm ""
expect "zip|tar|tar.gz|tar.xz|7z" untrunker convert --format ""
expect "--help|--format" untrunker convert --
expect "GAME.TRN" trunker --create NEW.TRN --from G
expect "GAME.TRN" untrunker cat G
expect "DATA/LEVEL1.MAP|README.TXT" untrunker cat GAME.TRN ""
expect "DATA/LEVEL1.MAP" untrunker extract GAME.TRN out D
expect "DATA/LEVEL1.MAP" untrunker extract -C out GAME.TRN D
expect "README.TXT" trunker --delete GAME.TRN R
expect "--update" trunker --up
expect "--dry-run" trunker --delete GAME.TRN --
expect "check" patchscript ch
expect "--kit|--later-wins|--saves|-f|-d|-s|-o|--help|--version" trnmount -
expect "DATA" trnmount --kit fix.kit --saves D
expect "DATA" trnmount GAME.TRN D
expect "--help|--ips|--bps|--vcdiff|-o|--output" patchscript export s.pat -
expect "--help|--name|-o|--output|--kit|--label" patchscript make -
expect "--help|--name|--output|--kit|--label" patchscript make --
expect "--allow-empty" trunker --create P.TRN --al
expect "--help|--skip-identity|-C" patchscript apply -
expect "--help|--title|--readme|-o|--output" patchscript page -
expect "" patchscript page --title ""

# A package from a stranger: its names are bytes of the maker's choosing,
# laid out here by hand (empty entries, empty texts), since trunker stores
# none with a blank or a backslash.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)); }
hostile_package() {  # FILE NAME...
    local file=$1 LC_ALL=C
    shift
    local count=$# at=$((30 + 4 * $#)) name
    {
        printf 'DAVI_GPX\1\0\0\0JEDI\1\0\0\0'
        printf '%b' "$(printf '\\x%02x\\x%02x' $((count & 255)) $((count >> 8)))$(le32 $at)$(le32 $((at + 1)))"
        at=$((at + 2))
        for name in "$@"; do
            printf '%b' "$(le32 $at)"
            at=$((at + ${#name} + 7))
        done
        printf '\0\0'
        for name in "$@"; do printf '%s\0\0\0\0\0\0\0' "$name"; done
    } > "$file"
}
hostile_package HOSTILE.TRN '$(touch PWNED)' '`touch PWNED`' '$HOME' '{a,b}' 'a b' "it's" 'say"hi"' 'x*' \
    'DATA\LEVEL2.MAP' 'dir\tab' "$(printf 'tab\tx')" "$(printf 'esc\033x')" "$(printf 'new\nline')"
# name typed so far | what is offered, as it goes on the line
while IFS='|' read -r typed offered; do
    expect "$offered" untrunker cat HOSTILE.TRN "$typed"
done <<'TABLE'
$|\$\(touch\ PWNED\)|\$HOME
\$(|\$\(touch\ PWNED\)
'$(|\$\(touch\ PWNED\)
`|\`touch\ PWNED\`
{|\{a\,b\}
a|a\ b
'a |a\ b
it|it\'s
it\'|it\'s
"it'|it\'s
'it'\''|it\'s
say|say\"hi\"
'say"|say\"hi\"
x|x\*
DATA|DATA/LEVEL2.MAP
DATA\\|DATA/LEVEL2.MAP
DATA/|DATA/LEVEL2.MAP
dir|dir/tab
tab|$'tab\tx'
esc|$'esc\Ex'
new|$'new\nline'
TABLE
expect '\$\(touch\ PWNED\)' untrunker extract HOSTILE.TRN out '$('
expect '\`touch\ PWNED\`' trunker --delete HOSTILE.TRN '`'
expect '\$HOME' untrunker sums HOSTILE.TRN '$H'
[ ! -e PWNED ] || { echo "completing the names of HOSTILE.TRN ran a command it holds"; failed=1; }
mkdir 'my games' && cp GAME.TRN 'my games/'
expect "README.TXT" untrunker list "'my games/GAME.TRN'" R
expect "README.TXT" untrunker list 'my\ games/GAME.TRN' R
[ "$(complete -p untrunker)" = "complete -F _untrunker untrunker" ] || { echo "untrunker is not completed"; failed=1; }
exit "$failed"
