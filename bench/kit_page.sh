#!/usr/bin/env bash
# The fix-kit page in headless Chromium on a kit that replaces one 1 MiB
# entry of a 256 MiB package (and patches a 4 MiB executable): how long
# the page takes from the folder's pick to check's lines, and from Apply
# to the zip and the undo kit offered, and how much memory Chromium's
# processes take meanwhile above the page at rest. Prints the figures of
# each run and their medians.
#
#   bench/kit_page.sh FOLDER [RUNS]
#
# It needs the test build (build/bin), the web build (build-web/site, and
# its npm folder for playwright-core) and chromium.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/kit_page.sh FOLDER [RUNS]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
runs=${2:-5}
bin="$root/build/bin"
site="$root/build-web/site"
for need in "$bin/trunker" "$bin/patchscript" "$site/kit-page.html" "$root/build-web/web/npm/node_modules/playwright-core"; do
  [ -e "$need" ] || { echo "bench/kit_page.sh needs $need: build the tests and the web page first (cmake --workflow --preset test)" >&2; exit 2; }
done
cd "$work"
if [ ! -f fix.html ]; then
  rm -rf entries game mod
  mkdir -p entries game/DATA mod/DATA
  for k in $(seq -w 1 256); do head -c 1048576 /dev/urandom > "entries/E$k.DAT"; done
  (cd entries && "$bin/trunker" --create ../game/DATA/GAME.TRN . > /dev/null)
  head -c 1048576 /dev/urandom > entries/E200.DAT
  (cd entries && "$bin/trunker" --create ../mod/DATA/GAME.TRN . > /dev/null)
  head -c 4194304 /dev/urandom > game/GAME.EXE
  cp game/GAME.EXE mod/GAME.EXE
  printf 'PATCHED' | dd of=mod/GAME.EXE bs=1 seek=2000000 conv=notrunc 2> /dev/null
  "$bin/patchscript" make --kit fix.kit game mod > /dev/null
  TRN_KIT_PAGE="$site/kit-page.html" "$bin/patchscript" page --title "Bench fix" -o fix.html fix.kit
fi
echo "package $(stat -c %s game/DATA/GAME.TRN) bytes, kit $(stat -c %s fix.kit) bytes, page $(stat -c %s fix.html) bytes"
node "$root/bench/kit_page_run.mjs" "$root/build-web/web/npm/node_modules" "$work/fix.html" "$work/game" "$work/mod" "$runs"
