#!/usr/bin/env bash
# Runs the README's quick start as written, in a scratch folder that holds
# the build folder as build/, and fails when a command fails or prints
# other than the README shows (trailing blanks aside).
#   readme_quick_start.sh README.md BUILD_FOLDER
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$build" "$scratch/build"

# The lines between the markers, without the fence lines.
awk '/<!-- quick start -->/ { inside = 1; next } /<!-- end of quick start -->/ { inside = 0 } inside' "$readme" |
  grep -v '^```' > "$scratch/block"
count=0
while IFS= read -r line; do
  if [[ $line == '$ '* ]]; then
    count=$((count + 1))
    printf '%s\n' "${line#\$ }" > "$scratch/command.$count"
    : > "$scratch/expected.$count"
  elif [ $count -gt 0 ]; then
    printf '%s\n' "$line" >> "$scratch/expected.$count"
  fi
done < "$scratch/block"
[ $count -gt 0 ] || { echo "no quick start found in $readme" >&2; exit 1; }

# One shell for all, so cd and export hold from one command to the next;
# each command line must end with status 0, as a user would see it.
{
  echo "set -o pipefail"
  echo "cd '$scratch'"
  for k in $(seq 1 $count); do
    echo "{ $(cat "$scratch/command.$k"); } > '$scratch/output.$k'"
    echo "status=\$?; [ \$status = 0 ] || { echo \"the quick start's command $k ended with status \$status\" >&2; exit 1; }"
  done
} > "$scratch/run.sh"
if ! bash "$scratch/run.sh"; then
  exit 1
fi
status=0
for k in $(seq 1 $count); do
  if ! diff <(sed 's/[[:space:]]*$//' "$scratch/expected.$k") <(sed 's/[[:space:]]*$//' "$scratch/output.$k") > "$scratch/diff"; then
    echo "the quick start's command $(cat "$scratch/command.$k") printed other than the README says:" >&2
    cat "$scratch/diff" >&2
    status=1
  fi
done
exit $status
