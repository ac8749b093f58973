#!/usr/bin/env bash
# The web page, built with Emscripten into build-web/ and checked in
# headless Chromium against the programs of this build.
# Usage: web_page_test.sh SOURCE_DIR PROGRAMS_DIR
# Exit status 77 (skipped) where Emscripten, node or Chromium is missing,
# but in CI (CI set), which installs them: there it fails.
set -euo pipefail
source_dir=$1
programs=$2
for tool in emcc node npm "${CHROMIUM:-/usr/bin/chromium}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (Debian: apt-get install emscripten node-acorn chromium)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
cd "$source_dir"
cmake --preset web -DTRN_NATIVE_PROGRAMS="$programs" >/dev/null
cmake --build --preset web
ctest --preset web
