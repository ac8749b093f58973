#!/usr/bin/env bash
# A game folder mounted with a kit applied in the view, against the peer
# that serves the same files: fuse-overlayfs over a copy where the kit was
# applied. The folder is W2-like: a 1 GiB package of 1,000 entries of 1 MiB,
# a 4 MiB executable and a few small files; the kit replaces the last entry
# and patches the executable. Prints the medians of mount, read every file,
# unmount (paired runs), the time until the first read is served, and the
# mount's peak memory while every file is read.
#
#   bench/mount_folder.sh FOLDER [RUNS]
#
# It needs hyperfine, GNU time, fuse3 and fuse-overlayfs; as root on Debian
# it installs what is missing.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/mount_folder.sh FOLDER [RUNS]" >&2; exit 2; }
missing=""
for tool in hyperfine:hyperfine time:time fusermount3:fuse3 fuse-overlayfs:fuse-overlayfs; do
  command -v "${tool%%:*}" > /dev/null 2>&1 || [ -x "/usr/bin/${tool%%:*}" ] || missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing > /dev/null
  else
    echo "bench/mount_folder.sh needs:$missing (Debian: apt-get install$missing)" >&2
    exit 2
  fi
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
runs=${2:-5}
cmake --preset test > /dev/null
cmake --build --preset test --target trunker patchscript trnmount > /dev/null
bin="$root/build/bin"
cd "$work"

# The folder, made once: entries of random bytes, so nothing is
# smaller for being compressible or sparse.
if [ ! -f game/DATA/GAME.TRN ]; then
  rm -rf game mod entries
  mkdir -p game/DATA entries
  for k in $(seq -w 0 999); do
    head -c 1048576 /dev/urandom > "entries/E$k.DAT"
  done
  (cd entries && "$bin/trunker" --create ../game/DATA/GAME.TRN . --text1 GAME > /dev/null)
  head -c 4194304 /dev/urandom > game/GAME.EXE
  printf 'read me\n' > game/README.TXT
  printf 'sound=1\n' > game/GAME.CFG
  mkdir -p game/SAVE
  cp -a game mod
  head -c 1048576 /dev/urandom > entries/E999.DAT
  (cd entries && "$bin/trunker" --update ../mod/DATA/GAME.TRN E999.DAT > /dev/null)
  printf 'PATCHED' | dd of=mod/GAME.EXE bs=1 seek=1000000 conv=notrunc 2> /dev/null
  "$bin/patchscript" make --kit fix.kit game mod > /dev/null
  rm -rf entries applied
  cp -a game applied
  "$bin/patchscript" apply -C applied fix.kit > /dev/null
fi

cat > read_view.sh <<'SCRIPT'
#!/usr/bin/env bash
# Mounts with the command given (the mount point last), reads every file, unmounts.
set -euo pipefail
point=$1; shift
"$@" &
process=$!
until mountpoint -q "$point"; do
  kill -0 "$process" 2> /dev/null || { echo "the mount ended before it was made" >&2; exit 1; }
  sleep 0.002
done
find "$point" -type f -print0 | xargs -0 cat > /dev/null
fusermount3 -u "$point"
wait "$process"
SCRIPT
chmod +x read_view.sh
mkdir -p mnt upper workdir
overlay="fuse-overlayfs -f -o lowerdir=$work/applied,upperdir=$work/upper,workdir=$work/workdir $work/mnt"
hyperfine --style basic --warmup 1 --runs "$runs" --export-csv mount_folder.csv \
  --prepare "rm -rf upper workdir; mkdir upper workdir" \
  "./read_view.sh $work/mnt $bin/trnmount -f --kit fix.kit game mnt" \
  "./read_view.sh $work/mnt $overlay" > mount_folder.hyperfine.txt
ours=$(awk -F, 'NR == 2 { printf "%.3f", $4 }' mount_folder.csv)
peer=$(awk -F, 'NR == 3 { printf "%.3f", $4 }' mount_folder.csv)

# Until the first read is served: started, mounted, the first bytes of the
# changed package read.
first=""
for run in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$bin/trnmount" -f --kit fix.kit game mnt &
  until mountpoint -q mnt; do sleep 0.001; done
  head -c 4096 mnt/DATA/GAME.TRN > /dev/null
  end=$(date +%s%N)
  fusermount3 -u mnt
  wait
  first="$first $(( (end - start) / 1000000 ))"
done
first_median=$(echo $first | tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

/usr/bin/time -f %M -o mount_peak.txt "$bin/trnmount" -f --kit fix.kit game mnt &
until mountpoint -q mnt; do sleep 0.002; done
find mnt -type f -print0 | xargs -0 cat > /dev/null
fusermount3 -u mnt
wait
peak=$(cat mount_peak.txt)

echo "| measure | trnmount --kit | fuse-overlayfs over the applied copy | ratio |"
echo "|---|---|---|---|"
echo "| mount, read every file, unmount (s, median of $runs) | $ours | $peer | $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }') |"
echo "| until the first read is served (ms, median of $runs) | $first_median | | |"
echo "| peak memory while every file is read (KiB) | $peak | | |"
