#!/usr/bin/env bash
# forth-sdl's window, side by side with an earlier state of the tree, in one
# run:
#
#   bench/compare.sh [REF] [--runs N] ...     (REF defaults to main)
#
# Builds the working tree's release binaries in bench/build (as bench/run.sh
# does) and REF's, exported with git archive, in bench/build/before; then runs
# bench/compare.py, which prints one table (also written to
# bench/build/compare.md). BUILD_JOBS limits the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/bench/build
ref=main
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  ref=$1
  shift
fi

scripts/install-deps.sh
for tool in hyperfine valgrind Xvfb; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: bench/run.sh installs it" >&2
    exit 1
  }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}" --target forth-sdl forth-svga >/dev/null
src=$build/before-src
rm -rf "$src"
mkdir -p "$src"
git archive "$ref" | tar -x -C "$src"
cmake -S "$src" -B "$build/before" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/before" -j"${BUILD_JOBS:-$(nproc)}" --target forth-sdl forth-svga >/dev/null

bench/build-tools.sh "$build/tools"

python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" bench/compare.py --before "$build/before" --after "$build" --out "$build/compare.md" "$@"
