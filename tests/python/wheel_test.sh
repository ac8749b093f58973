#!/usr/bin/env bash
# The wheel: built by pip from Debian's setuptools and wheel (offline, with
# the libtrn of this build), installed into fresh virtual environments,
# where `import trn` works with no other file of the project, and the
# module's tests run against it, fsspec and mypy from Debian's packages.
#   wheel_test.sh SOURCE_DIR LIBRARY PROGRAM_DIR
set -euo pipefail
source=$1 library=$2 programs=$3
python=/usr/bin/python3
for needed in venv pip setuptools wheel; do
  "$python" -c "import $needed" 2> /dev/null || { echo "python3-$needed is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Built from a copy, so that pip's in-tree build leaves nothing in the source.
cp -r "$source/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
TRN_SOURCE_DIR="$source" TRN_WHEEL_LIBRARY="$library" \
  "$python" -m pip wheel --no-build-isolation --no-deps --no-index -q "$work/python" -w "$work/wheels"
wheel=$(echo "$work"/wheels/trn-*.whl)
[ -f "$wheel" ] || { echo "pip made no wheel"; exit 1; }

# A bare environment: the wheel alone.
"$python" -m venv "$work/bare"
"$work/bare/bin/pip" install -q --no-index --no-deps "$wheel"
(cd "$work" && env -u LD_LIBRARY_PATH -u PYTHONPATH "$work/bare/bin/python" -c '
import os, sys, trn
here = os.path.dirname(trn.__file__)
assert here.startswith(sys.prefix), here
assert trn._lib._name == os.path.join(here, "libtrn.so.1"), trn._lib._name
assert trn.__version__.startswith(trn.library_version()), (trn.__version__, trn.library_version())
with trn.Writer("w.trn") as writer:
    writer.add("A.TXT", b"from the wheel")
with trn.Package("w.trn") as package:
    assert package.open("a.txt").read() == b"from the wheel"
print("the bare environment imports trn from the wheel")
')

# With Debian's packages in sight (fsspec, mypy), the module's tests.
"$python" -m venv --system-site-packages "$work/full"
"$work/full/bin/pip" install -q --no-index --no-deps "$wheel"
site=$("$work/full/bin/python" -c 'import os, trn; print(os.path.dirname(os.path.dirname(trn.__file__)))')
case "$site" in "$work/full"/*) ;; *) echo "the module came from $site, not the wheel"; exit 1 ;; esac
env -u LD_LIBRARY_PATH -u PYTHONPATH TRN_MODULE_DIR="$site" TRN_FROM_WHEEL=1 PYTHONDONTWRITEBYTECODE=1 \
  TRUNKER="$programs/trunker" UNTRUNKER="$programs/untrunker" TRN_PYTHON_DOCS="$source/docs/python.md" \
  "$work/full/bin/python" "$source/tests/python/trn_module_test.py"
