#!/usr/bin/env bash
# The benchmark suite: builds the programs, makes the workloads under FOLDER,
# times trunker and patch beside their peers with hyperfine (every timed run
# starts with no output file, or a fresh copy of the target), checks every
# output, and prints one table of medians, ratios and peak memory.
#
#   bench/run.sh FOLDER [RUNS]
#
# It needs hyperfine, GNU time, xxd, tar, bsdtar, cmp, xdelta3, openssl,
# python3 and, for the mount, fuse3, squashfuse and squashfs-tools; as root
# on Debian it installs what is missing. Besides the table it writes every
# ratio with its target to FOLDER/ratios.csv and draws them in
# FOLDER/performance.svg beside those of the run before, which it keeps as
# FOLDER/ratios.previous.csv (docs/performance.svg is a copy).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/run.sh FOLDER [RUNS]" >&2; exit 2; }
missing=""
for tool in hyperfine:hyperfine time:time xxd:xxd tar:tar bsdtar:libarchive-tools cmp:diffutils xdelta3:xdelta3 \
            fusermount3:fuse3 openssl:openssl python3:python3 squashfuse_ll:squashfuse mksquashfs:squashfs-tools; do
  command -v "${tool%%:*}" > /dev/null 2>&1 || [ -x "/usr/bin/${tool%%:*}" ] || missing="$missing ${tool#*:}"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing > /dev/null
  else
    echo "bench/run.sh needs:$missing (Debian: apt-get install$missing)" >&2
    exit 2
  fi
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
runs=${2:-5}

cmake --preset test > /dev/null
cmake --build --preset test --target trunker untrunker patch patch_portable patchscript make_workloads check_package \
  trn_find_all trnmount > /dev/null
trunker="$root/build/bin/trunker"
untrunker="$root/build/bin/untrunker"
patch="$root/build/bin/dospatch"
patchscript="$root/build/bin/patchscript"
"$root/build/bench/make_workloads" "$work"
cd "$work"

median() {  # median seconds of command N (from 0) in a hyperfine CSV export
  awk -F, -v row=$(($2 + 2)) 'NR == row { printf "%.3f", $4 }' "$1"
}
peak_kib() {  # peak resident set of one run, in KiB
  /usr/bin/time -f %M -o peak.txt "$@" > /dev/null
  cat peak.txt
}
time_set() {  # W1, W2, W3: trunker, cat and tar -cf of the same files
  local set=$1
  hyperfine --style basic --runs "$runs" --export-csv "$set.csv" \
    --prepare 'rm -f out.trn out.cat out.tar; sync' \
    "$trunker $set.txt > /dev/null" \
    "cat \$(cat $set.list) > out.cat" \
    "tar -cf out.tar -T $set.list" > "$set.hyperfine.txt"
  "$trunker" "$set.txt" > /dev/null
  "$root/build/bench/check_package" out.trn "$set.list"
  mv out.trn "$set.trn"
}

for set in W1 W2 W3; do time_set "$set"; done

# trunker --create of the W2 folder against trunker on its build script:
# the same package, byte for byte.
hyperfine --style basic --runs "$runs" --export-csv C1.csv --prepare 'rm -f out.trn created.trn; sync' \
  "$trunker --create created.trn W2 --text1 W2 --text2 bench > /dev/null" "$trunker W2.txt > /dev/null" \
  > C1.hyperfine.txt
"$trunker" --create created.trn W2 --text1 W2 --text2 bench > /dev/null
cmp created.trn W2.trn
rm -f created.trn out.trn

# dospatch as it was before the last performance round, built from that
# commit's tree beside this one, for a figure that no peer's speed moves.
baseline_commit=${BASELINE_COMMIT:-0e4f750}
baseline="$work/baseline-$baseline_commit"
if [ ! -x "$baseline/build/bin/dospatch" ]; then
  rm -rf "$baseline"; mkdir -p "$baseline/source"
  git -C "$root" archive "$baseline_commit" | tar -x -C "$baseline/source"
  cmake -S "$baseline/source" -B "$baseline/build" -DCMAKE_BUILD_TYPE=Release -DTRN_BUILD_TESTS=OFF -DTRUNKER_BUILD_TESTS=OFF > /dev/null
  cmake --build "$baseline/build" --target patch -j 4 > /dev/null
fi
hyperfine --style basic --runs "$runs" --export-csv P1.csv \
  --prepare 'cp target.orig target.bin; cp target.orig target.xxd; sync' \
  "$patch P1.txt > /dev/null" \
  "xxd -r P1.hex target.xxd" \
  "$baseline/build/bin/dospatch P1.txt > /dev/null" > P1.hyperfine.txt
hyperfine --style basic --runs "$runs" --export-csv P2.csv "$patch P2.txt > /dev/null" > P2.hyperfine.txt
cp target.orig target.bin; cp target.orig target.xxd
"$patch" P1.txt > P1.out; xxd -r P1.hex target.xxd
cmp target.bin target.xxd
grep -qx 'target.bin... File successfully patched.' P1.out
"$patch" P2.txt > P2.out
grep -qx 'target.orig... File successfully patched.' P2.out

rm -f out.trn; trunker_big=$(peak_kib "$trunker" M1.txt)
"$root/build/bench/check_package" out.trn M1.list
mv out.trn M1.trn
rm -f out.trn; trunker_empty=$(peak_kib "$trunker" M0.txt)
patch_million=$(peak_kib "$patch" Pmillion.txt)
patch_ten=$(peak_kib "$patch" Pten.txt)
# The same runs without a mapping: the program's own memory alone.
patch_portable="$root/build/portable/patch_portable"
unmapped_million=$(peak_kib "$patch_portable" Pmillion.txt)
unmapped_ten=$(peak_kib "$patch_portable" Pten.txt)

# untrunker: extract of W2 (1,000 x 1 MiB) against copying the package, list
# of W3 (20,000 entries) against tar -tf of the same files, test of the
# 1 GiB package against reading it.
tar -cf W3.tar -T W3.list
tar -cf W2.tar -T W2.list
hyperfine --style basic --runs "$runs" --export-csv U1.csv --prepare 'rm -rf xout copy.trn tout bout; mkdir tout bout; sync' \
  "$untrunker extract W2.trn xout > /dev/null" "cat W2.trn > copy.trn" "tar -xf W2.tar -C tout" \
  "bsdtar -xf W2.tar -C bout" > U1.hyperfine.txt
hyperfine --style basic --runs "$runs" --export-csv U4.csv --prepare 'rm -rf xout tout bout; mkdir tout bout; sync' \
  "$untrunker extract W3.trn xout > /dev/null" "tar -xf W3.tar -C tout" "bsdtar -xf W3.tar -C bout" > U4.hyperfine.txt
rm -rf tout bout
# Archives: convert of W3 to tar against tar -cf of the same files; --create
# --from W3's tar against tar -xf of it alone. convert's tar holds the
# files extract writes.
hyperfine --style basic --runs "$runs" --export-csv A1.csv --prepare 'rm -f A1.tar A1.peer.tar; sync' \
  "$untrunker convert W3.trn A1.tar" "tar -cf A1.peer.tar -T W3.list" > A1.hyperfine.txt
hyperfine --style basic --runs "$runs" --export-csv A2.csv --prepare 'rm -rf A2.trn tout; mkdir tout; sync' \
  "$trunker --create A2.trn --from W3.tar > /dev/null" "tar -xf W3.tar -C tout" > A2.hyperfine.txt
# (Each prepare runs before the peer's runs too: the outputs are made again.)
"$untrunker" convert W3.trn A1.tar; "$trunker" --create A2.trn --from W3.tar > /dev/null
rm -rf xout tout; mkdir tout; "$untrunker" extract W3.trn xout > /dev/null; tar -xf A1.tar -C tout
diff -r xout tout > /dev/null
"$untrunker" test A2.trn > /dev/null
rm -rf xout tout A1.tar A1.peer.tar A2.trn
# trunker --update of one 1 MiB entry of the W2 package with other bytes
# against cp of the package: untouched entries are copied in the kernel
# where it can. (A file that holds the entry's own bytes is left alone,
# and the package not written at all.)
one_entry=$(sed -n 500p W2.list)
rm -rf t1_new; mkdir -p "t1_new/$(dirname "$one_entry")"
dd if=M1.trn of="t1_new/$one_entry" bs=1M count=1 skip=5 status=none
# Also against cp to a name beside it and mv over it: a copy that replaces
# the package as update does, paying what a rename over a file costs.
hyperfine --style basic --runs "$runs" --export-csv T1.csv --prepare 'cp W2.trn updated.trn; rm -f copied.trn; sync' \
  "(cd t1_new && $trunker --update ../updated.trn $one_entry > /dev/null)" "cp W2.trn copied.trn" \
  "cp W2.trn copied.trn && mv -f copied.trn updated.trn" > T1.hyperfine.txt
# (The prepare ran before cp's runs too: the update is made again.)
cp W2.trn updated.trn; (cd t1_new && "$trunker" --update ../updated.trn "$one_entry" > /dev/null)
"$untrunker" test updated.trn > /dev/null
"$untrunker" cat updated.trn "$one_entry" | cmp - "t1_new/$one_entry"
[ "$(stat -c %s updated.trn)" = "$(stat -c %s W2.trn)" ]  # one entry's bytes replaced, of the same size
! cmp -s W2.trn updated.trn
rm -rf updated.trn copied.trn t1_new
# Fix kits: apply of a kit that replaces W2's last 1 MiB entry, then of its
# undo, against trunker --update doing the same and back; make --kit of the
# two trees against cmp -s of the two packages (both read them whole).
last_entry=$(tail -n 1 W2.list)
rm -rf kit_orig kit_mod kit_new kit_old kgame tgame
mkdir -p kit_orig kit_mod "kit_new/$(dirname "$last_entry")" "kit_old/$(dirname "$last_entry")" kgame tgame
ln W2.trn kit_orig/W2.trn 2> /dev/null || cp W2.trn kit_orig/W2.trn
cp "$last_entry" "kit_old/$last_entry"
dd if=M1.trn of="kit_new/$last_entry" bs=1M count=1 skip=3 status=none
cp W2.trn kit_mod/W2.trn
(cd kit_new && "$trunker" --update ../kit_mod/W2.trn "$last_entry" > /dev/null)
"$patchscript" make --kit K.kit kit_orig kit_mod > /dev/null
"$patchscript" reverse --kit K.undo K.kit > /dev/null
cp W2.trn kgame/W2.trn; cp W2.trn tgame/W2.trn
hyperfine --style basic --runs "$runs" --export-csv K1.csv --prepare 'sync' \
  "$patchscript apply -C kgame K.kit > /dev/null && $patchscript apply -C kgame K.undo > /dev/null" \
  "(cd kit_new && $trunker --update ../tgame/W2.trn $last_entry > /dev/null) && (cd kit_old && $trunker --update ../tgame/W2.trn $last_entry > /dev/null)" \
  > K1.hyperfine.txt
cmp kgame/W2.trn W2.trn; cmp tgame/W2.trn W2.trn  # both back where they began
"$patchscript" apply -C kgame K.kit > /dev/null; cmp kgame/W2.trn kit_mod/W2.trn
hyperfine --style basic --runs "$runs" --export-csv K2.csv \
  "$patchscript make --kit K2.kit kit_orig kit_mod > /dev/null" "cmp -s kit_orig/W2.trn kit_mod/W2.trn || true" \
  > K2.hyperfine.txt
cmp K.kit K2.kit; "$untrunker" test K.kit > /dev/null
rm -rf kit_orig kit_mod kit_new kit_old kgame tgame K.kit K2.kit K.undo
hyperfine --style basic --runs "$runs" --export-csv U2.csv \
  "$untrunker list W3.trn > /dev/null" "tar -tf W3.tar > /dev/null" > U2.hyperfine.txt
hyperfine --style basic --runs "$runs" --export-csv U3.csv \
  "$untrunker test M1.trn > /dev/null" "cat M1.trn > /dev/null" > U3.hyperfine.txt
# The extracted files rebuild W2 byte for byte.
rm -rf xout; "$untrunker" extract W2.trn xout > /dev/null
"$untrunker" script W2.trn > xout.txt
(cd xout && "$trunker" ../xout.txt > /dev/null) || [ $? = 3 ]
cmp xout/W2.trn W2.trn
untrunker_extract=$(rm -rf xout; peak_kib "$untrunker" extract W2.trn xout)
untrunker_list=$(peak_kib "$untrunker" list W3.trn)
untrunker_test=$(peak_kib "$untrunker" test M1.trn)
untrunker_small=$(peak_kib "$untrunker" --version)
rm -rf xout copy.trn

# libtrn: opening the W3 package (20,000 entries) and finding every name.
find_ms=$("$root/build/bench/trn_find_all" W3.trn)
# trnmount: reading every file of the mounted W3 package against reading the
# extracted folder (tar into a pipe: GNU tar reads nothing for -f /dev/null),
# and the mount's peak memory.
mount_row=""
if [ -c /dev/fuse ]; then
  rm -rf xout mnt; mkdir mnt; "$untrunker" extract W3.trn xout > /dev/null
  /usr/bin/time -f %M -o mount_peak.txt "$root/build/bin/trnmount" -f W3.trn mnt &
  mounted=0
  for wait in $(seq 1 200); do
    if [ "$(stat -c %d mnt)" != "$(stat -c %d .)" ]; then mounted=1; break; fi
    sleep 0.05
  done
  if [ $mounted = 1 ]; then
    hyperfine --style basic --runs "$runs" --export-csv M1.csv \
      "tar -cf - -C mnt . | cat > /dev/null" "tar -cf - -C xout/W3 . | cat > /dev/null" > M1.hyperfine.txt
    fusermount3 -u mnt
    wait
    mount_row=yes
  else
    kill %1 2> /dev/null || true
  fi
  rm -rf xout mnt
  # A fresh mount read whole, against squashfuse_ll of the same tree.
  rm -rf xout; "$untrunker" extract W3.trn xout > /dev/null
  rm -f W3.sqfs W2.sqfs
  mksquashfs xout/W3 W3.sqfs -quiet -noappend > /dev/null
  rm -rf xout; "$untrunker" extract W2.trn xout > /dev/null
  mksquashfs xout/W2 W2.sqfs -quiet -noappend > /dev/null
  rm -rf xout
  for set in W3 W2; do
    hyperfine --style basic --runs "$runs" --export-csv "M$set.csv" \
      "$root/bench/mount_read.sh $root/build/bin/trnmount $set.trn" \
      "$root/bench/mount_read.sh squashfuse_ll $set.sqfs" > "M$set.hyperfine.txt"
  done
fi

# patchscript: make on the 256 MiB pair that P1 makes (200,000 changed runs)
# against cmp of two identical 256 MiB files; check and reverse of P1
# against patch running it.
cp target.orig target.bin; "$patch" P1.txt > /dev/null; mv target.bin target.mod
cp target.orig target.same
hyperfine --style basic --runs "$runs" --export-csv S1.csv \
  "$patchscript make --name target.bin target.orig target.mod > S1.txt" "cmp target.orig target.same" \
  "PATCHSCRIPT_ONE_THREAD=1 $patchscript make --name target.bin target.orig target.mod > S1.txt" \
  "xdelta3 -e -f -s target.orig target.mod S1.xdelta" "openssl dgst -sha256 target.orig" > S1.hyperfine.txt
hyperfine --style basic --runs "$runs" --export-csv S2.csv --prepare 'cp target.orig target.bin; sync' \
  "$patchscript check P1.txt > /dev/null" "$patchscript reverse P1.txt > /dev/null" "$patch P1.txt > /dev/null" \
  "$patchscript apply P1.txt > /dev/null" > S2.hyperfine.txt
cp target.orig target.bin; "$patchscript" apply P1.txt > /dev/null; cp target.orig target.xxd; xxd -r P1.hex target.xxd
cmp target.bin target.xxd
# Dense scripts as make writes them (VER lines everywhere): two unrelated
# stretches of the random target, 2 and 20 MiB; reverse against check of
# the same script, before the script is applied.
for dense in D1:2 D2:20; do
  name=${dense%%:*}; mib=${dense#*:}
  head -c $((mib * 1048576)) target.orig > "$name.orig"
  dd if=target.orig of="$name.mod" bs=1M skip=7 count="$mib" status=none
  "$patchscript" make --name "$name.bin" "$name.orig" "$name.mod" > "$name.pat"
  cp "$name.orig" "$name.bin"
  hyperfine --style basic --runs "$runs" --export-csv "$name.csv" \
    "$patchscript reverse $name.pat > /dev/null" "$patchscript check $name.pat > /dev/null" > "$name.hyperfine.txt"
  "$patchscript" reverse "$name.pat" > "$name.undo"; "$patch" "$name.pat" > /dev/null; "$patch" "$name.undo" > /dev/null
  cmp "$name.bin" "$name.orig"
  rm -f "$name.orig" "$name.mod" "$name.bin" "$name.undo"
done
# VCDIFF: import of xdelta3's own patch of the pair against xdelta3 -d of
# it plus make of the pair (the same script, reached the long way); export
# --vcdiff of make's script (S1.txt, above) against xdelta3 -e -S none of
# the pair.
hyperfine --style basic --runs "$runs" --export-csv V1.csv \
  "$patchscript import --name target.bin S1.xdelta target.orig > V1.txt" \
  "xdelta3 -d -f -s target.orig S1.xdelta V1.out && $patchscript make --name target.bin target.orig V1.out > V1.made.txt" \
  > V1.hyperfine.txt
cmp V1.txt V1.made.txt
hyperfine --style basic --runs "$runs" --export-csv V2.csv \
  "$patchscript export S1.txt --vcdiff target.orig > V2.vcdiff" \
  "xdelta3 -e -f -S none -s target.orig target.mod V2.xdelta" > V2.hyperfine.txt
xdelta3 -d -f -s target.orig V2.vcdiff V2.out; cmp V2.out target.mod
rm -f V1.out V1.made.txt V2.out V2.xdelta
# apply --skip-identity of make's script of the pair against dospatch of it.
hyperfine --style basic --runs "$runs" --export-csv S5.csv --prepare 'cp target.orig target.bin; sync' \
  "$patchscript apply --skip-identity S1.txt > /dev/null" "$patch S1.txt > /dev/null" > S5.hyperfine.txt
# The script make wrote patches the original into the modified file.
cp target.orig target.bin; "$patch" S1.txt > /dev/null; cmp target.bin target.mod
cp target.orig target.bin; "$patchscript" check S1.txt > /dev/null
head -c 4096 target.orig > small.orig; head -c 4096 target.mod > small.mod
patchscript_big=$(peak_kib "$patchscript" make target.orig target.mod)
patchscript_small=$(peak_kib "$patchscript" make small.orig small.mod)
# export --bps streams the original: its peak stays that of the script's
# changes, whatever the files' sizes.
"$patchscript" make --name small.bin small.orig small.mod > small.pat
export_bps_big=$(peak_kib "$patchscript" export S1.txt --bps target.orig)
export_bps_small=$(peak_kib "$patchscript" export small.pat --bps small.orig)
import_vcdiff_big=$(peak_kib "$patchscript" import S1.xdelta target.orig)
xdelta3 -e -f -s small.orig small.mod small.xdelta
import_vcdiff_small=$(peak_kib "$patchscript" import small.xdelta small.orig)
"$patchscript" export S1.txt --bps target.orig > S1.bps
"$patchscript" import --name target.bin S1.bps target.orig > S1.back.txt
cp target.orig target.bin; "$patch" S1.back.txt > /dev/null; cmp target.bin target.mod
rm -f target.same target.mod small.orig small.mod small.pat small.xdelta S1.bps S1.back.txt V1.txt V2.vcdiff

echo
echo "Every output checked: packages read back whole, target patched as by xxd -r, W2 rebuilt from its extracted files."
echo "Machine: $(nproc) cores, $(uname -m), $(. /etc/os-release && echo "$PRETTY_NAME"), runs: $runs"
echo
echo "| workload | ours (s) | peer | peer (s) | ours / peer |"
echo "|---|---|---|---|---|"
if [ -f ratios.csv ]; then mv ratios.csv ratios.previous.csv; fi
for set in W1 W2 W3; do
  ours=$(median "$set.csv" 0)
  for peer in 1 2; do
    name=$([ $peer = 1 ] && echo cat || echo "tar -cf")
    theirs=$(median "$set.csv" $peer)
    echo "| $set trunker | $ours | $name | $theirs | $(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }') |"
  done
done
p1=$(median P1.csv 0); xxd_p1=$(median P1.csv 1); p2=$(median P2.csv 0)
echo "| P1 patch, 200,000 CHA | $p1 | xxd -r | $xxd_p1 | $(awk -v a="$p1" -v b="$xxd_p1" 'BEGIN { printf "%.2f", a / b }') |"
echo "| P2 patch, 200,000 VER | $p2 | P1 patch | $p1 | $(awk -v a="$p2" -v b="$p1" 'BEGIN { printf "%.2f", a / b }') |"
ratio_row() {  # label, CSV, peer name [, target]
  peer_row "$1" "$2" 1 "$3" "${4:-}"
}
peer_row() {  # label, CSV, peer's column (from 0), peer name [, target]
  local ours theirs ratio
  ours=$(median "$2" 0); theirs=$(median "$2" "$3")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  echo "| $1 | $ours | $4 | $theirs | $ratio |"
  echo "\"$1 against $4\",$ratio,${5:-}" >> ratios.csv
}
peer_row "P1 dospatch, 200,000 CHA" P1.csv 2 "dospatch of $baseline_commit" 0.85
peer_row "C1 trunker --create W2 folder" C1.csv 1 "trunker W2.txt"
ratio_row "U1 untrunker extract, 1,000 x 1 MiB" U1.csv "cat PACKAGE > copy" 1.10
peer_row "U1 untrunker extract, 1,000 x 1 MiB" U1.csv 2 "tar -xf"
peer_row "U1 untrunker extract, 1,000 x 1 MiB" U1.csv 3 "bsdtar -xf"
peer_row "U4 untrunker extract, 20,000 files" U4.csv 1 "tar -xf" 0.90
peer_row "U4 untrunker extract, 20,000 files" U4.csv 2 "bsdtar -xf"
ratio_row "U2 untrunker list, 20,000 entries" U2.csv "tar -tf"
ratio_row "T1 trunker --update of one 1 MiB entry of W2" T1.csv "cp PACKAGE copy" 1.2
peer_row "T1 trunker --update of one 1 MiB entry of W2" T1.csv 2 "cp PACKAGE beside, mv over PACKAGE"
ratio_row "K1 patchscript apply of a kit replacing W2's last entry, then of its undo" K1.csv "trunker --update of it and back" 1.3
ratio_row "K2 patchscript make --kit of the two trees" K2.csv "cmp -s of the two packages" 2.0
ratio_row "A1 untrunker convert W3 to tar" A1.csv "tar -cf of the same files" 0.8
ratio_row "A2 trunker --create --from W3's tar" A2.csv "tar -xf of it" 1.0
ratio_row "U3 untrunker test, 1 GiB" U3.csv "cat PACKAGE > /dev/null"
ratio_row "S1 patchscript make, 256 MiB, 200,000 runs" S1.csv "cmp of identical files"
one_thread=$(median S1.csv 2); cmp_s=$(median S1.csv 1)
echo "| S1 make, digests on the main thread | $one_thread | cmp of identical files | $cmp_s | $(awk -v a="$one_thread" -v b="$cmp_s" 'BEGIN { printf "%.2f", a / b }') |"
peer_row "S1 patchscript make" S1.csv 3 "xdelta3 -e"
peer_row "S1 patchscript make" S1.csv 4 "openssl dgst -sha256 of the original" 0.9
check_s=$(median S2.csv 0); reverse_s=$(median S2.csv 1); patch_s=$(median S2.csv 2)
peer_row "S2 patchscript check of P1" S2.csv 2 "dospatch P1" 1.0
reverse_s=$(median S2.csv 1)
echo "| S3 patchscript reverse of P1 | $reverse_s | dospatch P1 | $patch_s | $(awk -v a="$reverse_s" -v b="$patch_s" 'BEGIN { printf "%.2f", a / b }') |"
echo "\"S3 patchscript reverse of P1 against dospatch P1\",$(awk -v a="$reverse_s" -v b="$patch_s" 'BEGIN { printf "%.2f", a / b }'),1.4" >> ratios.csv
apply_s=$(median S2.csv 3)
echo "| S4 patchscript apply of P1 | $apply_s | patch P1 | $patch_s | $(awk -v a="$apply_s" -v b="$patch_s" 'BEGIN { printf "%.2f", a / b }') |"
ratio_row "V1 patchscript import of xdelta3's patch, 256 MiB" V1.csv "xdelta3 -d, then make" 1.5
ratio_row "V2 patchscript export --vcdiff, 256 MiB" V2.csv "xdelta3 -e -S none" 1.0
ratio_row "S5 patchscript apply --skip-identity of make's script" S5.csv "dospatch of it" 1.2
ratio_row "D1 patchscript reverse, dense 2 MiB pair" D1.csv "check of the same script"
ratio_row "D2 patchscript reverse, dense 20 MiB pair" D2.csv "check of the same script"
if [ -n "$mount_row" ]; then
  peer_row "M1 read every file of the mounted W3 package" M1.csv 1 "the same of the extracted folder"
  ratio_row "M2 mount W3 fresh, read every file, unmount" MW3.csv "squashfuse_ll" 0.35
  ratio_row "M3 mount W2 fresh, read every file, unmount" MW2.csv "squashfuse_ll" 0.8
fi
if [ -f ratios.previous.csv ]; then
  python3 "$root/bench/chart.py" ratios.previous.csv ratios.csv > performance.svg
else
  python3 "$root/bench/chart.py" ratios.csv > performance.svg
fi
echo
echo "libtrn: opening the W3 package (20,000 entries) and finding every name: $find_ms ms (best of 5)"
echo
echo "| peak memory | large case (KiB) | small case (KiB) | difference (KiB) |"
echo "|---|---|---|---|"
echo "| trunker: 1 GiB input / empty input | $trunker_big | $trunker_empty | $((trunker_big - trunker_empty)) |"
echo "| patch: 1,000,000 lines / 10 lines, the target's mapped pages counted | $patch_million | $patch_ten | $((patch_million - patch_ten)) |"
echo "| patch without a mapping (patch_portable): 1,000,000 lines / 10 lines | $unmapped_million | $unmapped_ten | $((unmapped_million - unmapped_ten)) |"
echo "| untrunker extract W2 / --version | $untrunker_extract | $untrunker_small | $((untrunker_extract - untrunker_small)) |"
echo "| untrunker list W3 / --version | $untrunker_list | $untrunker_small | $((untrunker_list - untrunker_small)) |"
echo "| untrunker test 1 GiB / --version | $untrunker_test | $untrunker_small | $((untrunker_test - untrunker_small)) |"
echo "| patchscript make: 256 MiB pair / 4 KiB pair | $patchscript_big | $patchscript_small | $((patchscript_big - patchscript_small)) |"
echo "| patchscript export --bps: 256 MiB pair, 200,000 runs / 4 KiB pair | $export_bps_big | $export_bps_small | $((export_bps_big - export_bps_small)) |"
echo "| patchscript import of xdelta3's patch: 256 MiB pair / 4 KiB pair | $import_vcdiff_big | $import_vcdiff_small | $((import_vcdiff_big - import_vcdiff_small)) |"
if [ -n "$mount_row" ]; then
  mount_peak=$(cat mount_peak.txt)
  echo "| trnmount of W3 while every file is read / untrunker --version | $mount_peak | $untrunker_small | $((mount_peak - untrunker_small)) |"
fi

# The Python module against zipfile and untrunker cat (bench/python_module.py),
# from a scratch install of this build.
echo
cmake --install "$root/build" --prefix "$work/python-prefix" > /dev/null
site=$(dirname "$(dirname "$(find "$work/python-prefix" -path '*/trn/__init__.py' | head -1)")")
PYTHONPATH="$site" /usr/bin/python3 "$root/bench/python_module.py" "$work" "$untrunker" "$runs"
