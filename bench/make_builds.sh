#!/usr/bin/env bash
# make --kit of two builds of a W2-like folder at once, against two make
# --kit of one build each: the folder of bench/mount_folder.sh (a 1 GiB
# package of 1,000 entries, one replaced; a 4 MiB executable, patched) and
# a second build with another executable and the same package. Prints the
# medians of paired runs and the kits' sizes.
#
#   bench/make_builds.sh FOLDER [RUNS]
#
# FOLDER is bench/mount_folder.sh's: it makes the first build when it is
# not there yet. It needs hyperfine.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/make_builds.sh FOLDER [RUNS]" >&2; exit 2; }
command -v hyperfine > /dev/null || { echo "bench/make_builds.sh needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
runs=${2:-5}
[ -f "$work/game/DATA/GAME.TRN" ] || "$root/bench/mount_folder.sh" "$work" 1 > /dev/null
bin="$root/build/bin"
cd "$work"
# The second build: its own executable; the package is the same file.
if [ ! -f game2/GAME.EXE ]; then
  rm -rf game2 mod2
  mkdir -p game2/DATA mod2/DATA
  ln game/DATA/GAME.TRN game2/DATA/GAME.TRN
  ln mod/DATA/GAME.TRN mod2/DATA/GAME.TRN
  head -c 4194305 /dev/urandom > game2/GAME.EXE
  cp game2/GAME.EXE mod2/GAME.EXE
  printf 'PATCHED' | dd of=mod2/GAME.EXE bs=1 seek=2000000 conv=notrunc 2> /dev/null
  for file in README.TXT GAME.CFG; do cp game/$file game2/; cp mod/$file mod2/; done
  mkdir -p game2/SAVE mod2/SAVE
fi
hyperfine --style basic --warmup 1 --runs "$runs" --export-csv make_builds.csv \
  "$bin/patchscript make --kit both.kit game mod game2 mod2 > /dev/null" \
  "$bin/patchscript make --kit one.kit game mod > /dev/null && $bin/patchscript make --kit two.kit game2 mod2 > /dev/null" \
  > make_builds.hyperfine.txt
both=$(awk -F, 'NR == 2 { printf "%.3f", $4 }' make_builds.csv)
apart=$(awk -F, 'NR == 3 { printf "%.3f", $4 }' make_builds.csv)
size() { stat -c %s "$1"; }
echo "| measure | one kit of two builds | two kits of one build each | ratio |"
echo "|---|---|---|---|"
echo "| make --kit (s, median of $runs) | $both | $apart | $(awk -v a="$both" -v b="$apart" 'BEGIN { printf "%.2f", a / b }') |"
echo "| kit size (bytes) | $(size both.kit) | $(size one.kit) + $(size two.kit) | |"
