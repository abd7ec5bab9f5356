#!/usr/bin/env bash
# Saves a PNG of forth-sdl's window after a short session (a sum, a colon
# definition and its use, `stars`, `words`), typed in an X server of its own:
# the end-to-end test's "readme" session with SCREENSHOT_OUT set.
#
# Usage: tests/sdl/screenshot.sh [BUILD_DIR [OUT.png]]
#   BUILD_DIR defaults to build, OUT.png to docs/screenshot.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
cmake --build "$build" --target sdl_e2e_test forth-sdl >/dev/null
if ! log=$(SCREENSHOT_OUT=$out "$build/tests/sdl/sdl_e2e_test" --gtest_filter='*/Typing.*/classic_readme' 2>&1); then
  echo "$log" >&2
  exit 1
fi
echo "$out"
