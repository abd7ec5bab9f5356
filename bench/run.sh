#!/usr/bin/env bash
# The benchmarks, side by side with gforth, gforth-fast and pForth (Debian's
# 64-bit builds and their i386 builds), in one command:
#
#   bench/run.sh [--runs N] [--jobs N] [--compare REV]
#
# --compare REV also builds the commit REV (from a git worktree in
# bench/build/compare-src, which lasts only as long as the run, into
# bench/build/compare) and measures it beside
# the current tree in the same run, in a column of its own: forth-svga in
# every workload, forth-sdl at start-up, in the counted loop and fib, and in
# its window on Xvfb (emit, scroll, life), with the ratio after / before and
# the goals against it. BUILD_JOBS limits the parallel build jobs.
#
# Installs what is missing (the build dependencies, gforth, pforth, hyperfine,
# valgrind, Xvfb), builds the release binaries in bench/build, unpacks the
# i386 packages of gforth and pforth into bench/build/peers-i386, and prints
# one table (also written to bench/build/results.md). Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/bench/build
peers=$build/peers-i386

# --compare REV is handled here; everything else goes to bench.py.
compare=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --compare) compare=${2:?--compare needs a commit}; shift 2 ;;
    --compare=*) compare=${1#--compare=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

source scripts/lib/apt.sh

# ------------------------------------------------------------ dependencies
# What the build needs comes from the project's own installer.
scripts/install-deps.sh

# The peers and the measuring tools.
install_missing gforth pforth hyperfine valgrind xvfb python3 libsdl1.2-dev:i386 libc6-dev-i386

# The i386 builds of the peers, unpacked (not installed) beside the build.
if [ ! -x "$peers/usr/bin/gforth-fast-0.7.3" ] || [ ! -x "$peers/usr/bin/pforth" ] ||
   [ ! -e "$peers/usr/lib/i386-linux-gnu/libltdl.so.7" ] ||
   [ ! -e "$peers/usr/lib/i386-linux-gnu/gforth/0.7.3/gforth.fi" ]; then
  ensure_i386
  debs=$(mktemp -d)
  download_packages "$debs" gforth:i386 gforth-lib:i386 pforth:i386 libltdl7:i386
  rm -rf "$peers"
  mkdir -p "$peers"
  for d in "$debs"/*.deb; do dpkg -x "$d" "$peers"; done
  rm -rf "$debs"
fi

# ------------------------------------------------------------ build
jobs=${BUILD_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target forth-sdl forth-svga >/dev/null
compare_args=()
if [ -n "$compare" ]; then
  rev=$(git rev-parse --verify "$compare^{commit}")
  src=$build/compare-src
  # The worktree is removed when the run ends, also when it fails or is
  # interrupted: the repository keeps no worktree of the benchmark's. (A
  # SIGTERM to this script alone takes effect when the command it waits for
  # ends; Ctrl-C reaches them all at once.)
  remove_compare_src() {
    git worktree remove --force "$src" 2>/dev/null || rm -rf "$src"
    git worktree prune
  }
  trap remove_compare_src EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  # One that a killed run left behind goes first; -f: a bench/build removed
  # by hand leaves its worktree registered.
  remove_compare_src
  git worktree add -f -q --detach "$src" "$rev"
  cmake -S "$src" -B "$build/compare" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/compare" -j"$jobs" --target forth-sdl forth-svga >/dev/null
  compare_args=(--compare-build "$build/compare" --compare-label "$(git rev-parse --short "$rev")")
fi
bench/build-tools.sh "$build/tools"

# ------------------------------------------------------------ measure
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
# Not exec: the worktree of --compare is removed after it.
"$python" bench/bench.py --build "$build" --peers-i386 "$peers" --out "$build/results.md" \
  ${compare_args[@]+"${compare_args[@]}"} ${args[@]+"${args[@]}"}
