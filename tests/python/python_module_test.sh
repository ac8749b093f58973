#!/usr/bin/env bash
# The Python module from the installed files: the build installed into a
# scratch prefix, then its tests with the system python3, the module found
# by PYTHONPATH at that prefix's site folder and libtrn by the module
# itself, with no library search path set.
#   python_module_test.sh BUILD_DIR SOURCE_DIR PROGRAM_DIR
set -euo pipefail
build=$1 source=$2 programs=$3
command -v python3 > /dev/null || { echo "python3 is not installed"; exit 77; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
module=$(find "$prefix" -path '*/trn/__init__.py' | head -1)
[ -n "$module" ] || { echo "the install holds no Python module trn"; exit 1; }
site=$(dirname "$(dirname "$module")")
env -u LD_LIBRARY_PATH PYTHONPATH="$site" TRN_MODULE_DIR="$site" PYTHONDONTWRITEBYTECODE=1 TRUNKER="$programs/trunker" \
  UNTRUNKER="$programs/untrunker" TRN_PYTHON_DOCS="$source/docs/python.md" \
  python3 "$source/tests/python/trn_module_test.py"
