#!/usr/bin/env bash
# A fresh mount read whole: mounts IMAGE with MOUNTER (trnmount or
# squashfuse_ll, in the foreground), reads every file once mounted, and
# unmounts. For timing the whole of it.
#
#   bench/mount_read.sh MOUNTER IMAGE
set -euo pipefail
mounter=$1
image=$2
point=$(mktemp -d)
"$mounter" -f "$image" "$point" &
process=$!
for wait in $(seq 1 400); do
  mountpoint -q "$point" && break
  sleep 0.005
done
find "$point" -type f -print0 | xargs -0 cat > /dev/null
fusermount3 -u "$point"
wait "$process"
rmdir "$point"
