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
expect "list|test|extract|cat|sums|diff|script|--help|--version" untrunker ""
expect "extract" untrunker ex
expect "--help|--json|--names" untrunker list --
expect "crc32|md5|sha1|sha256" untrunker sums --algorithm ""
expect "GAME.TRN" untrunker cat G
expect "DATA/LEVEL1.MAP|README.TXT" untrunker cat GAME.TRN ""
expect "DATA/LEVEL1.MAP" untrunker extract GAME.TRN out D
expect "DATA/LEVEL1.MAP" untrunker extract -C out GAME.TRN D
expect "README.TXT" trunker --delete GAME.TRN R
expect "--update" trunker --up
expect "--dry-run" trunker --delete GAME.TRN --
expect "check" patchscript ch
[ "$(complete -p untrunker)" = "complete -F _untrunker untrunker" ] || { echo "untrunker is not completed"; failed=1; }
exit "$failed"
