#!/usr/bin/env bash
# Puts SDL 1.2's compatibility layer over SDL2 (i386) into the folder given,
# for running forth-sdl against it with LD_LIBRARY_PATH, beside the classic
# SDL 1.2 the program is built with. The two conflict as packages, so the
# layer's package is only unpacked; the SDL2 it loads is installed normally,
# by scripts/install-deps.sh. Debian 12 has the layer in libsdl1.2-compat;
# Debian 13 has no classic SDL 1.2, and there libsdl1.2-compat is a
# transitional package (a symbolic link to the system's library) and the
# layer itself is libsdl1.2debian. Idempotent.
#
# Usage: scripts/fetch-sdl12-compat.sh DIR
# Prints the folder that holds the layer's libSDL-1.2.so.0.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1

find_layer() {
  [ -d "$dir" ] || return 1
  local lib
  # A link that leads nowhere in the folder is no layer.
  lib=$(find "$dir" -name 'libSDL-1.2.so.0' -xtype f -print -quit)
  [ -n "$lib" ] || return 1
  case $(readlink -f "$lib") in
    "$(readlink -f "$dir")"/*) ;;
    *) return 1 ;;  # nor is a link to a library elsewhere
  esac
  dirname "$lib"
}

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"

if ! installed libsdl2-2.0-0:i386; then
  echo "$0: the layer needs SDL2 for i386 (libsdl2-2.0-0:i386): run scripts/install-deps.sh" >&2
  exit 1
fi

# The first of the packages built from sdl12-compat's source that holds the
# library itself.
if ! find_layer >/dev/null; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for package in libsdl1.2-compat libsdl1.2debian; do
    ensure_lists $package:i386
    source=$(apt-cache show $package:i386 2>/dev/null | awk '$1 == "Source:" {print $2; exit}')
    [ "$source" = sdl12-compat ] || continue
    rm -rf "$tmp/unpacked" "$tmp"/*.deb
    download_packages "$tmp" $package:i386
    dpkg -x "$tmp"/${package}_*_i386.deb "$tmp/unpacked"
    if [ -n "$(find "$tmp/unpacked" -name 'libSDL-1.2.so.0' -xtype f -print -quit)" ]; then
      mkdir -p "$dir"
      rm -rf "${dir:?}"/*
      cp -a "$tmp/unpacked/." "$dir/"
      find_layer >/dev/null && break
    fi
  done
fi

find_layer || {
  echo "$0: no libSDL-1.2.so.0 in $dir" >&2
  exit 1
}
