#!/usr/bin/env bash
# Installs what running needs (not the test tools), builds both programs, and
# starts forth-sdl with the arguments given (files to evaluate, --fast, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target forth-sdl forth-svga
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEODRIVER:-}" ]; then
  echo "$0: built build/forth-sdl and build/forth-svga; there is no display here for forth-sdl:" \
    "on a Linux console, start build/forth-svga" >&2
else
  echo "$0: in the window, type a line such as  2 3 + .  and Return; bye ends forth-sdl" >&2
fi
exec build/forth-sdl "$@"
