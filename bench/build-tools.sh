#!/usr/bin/env bash
# The helper programs of the benchmarks, into TOOLS (bench/run.sh calls it):
#
#   bench/build-tools.sh TOOLS
set -euo pipefail
cd "$(dirname "$0")/.."
tools=$1
mkdir -p "$tools"
sdl_cflags=$(sdl-config --cflags)
cc -O2 -Wall -static -o "$tools/stdin-from" bench/stdin-from.c 2>/dev/null ||
  cc -O2 -Wall -o "$tools/stdin-from" bench/stdin-from.c
gcc -m32 -O2 -Wall -o "$tools/empty" bench/empty.c
gcc -m32 -O2 -Wall -shared -fPIC $sdl_cflags -o "$tools/sdl-keys.so" bench/sdl-keys.c -ldl
gcc -m32 -O2 -Wall $sdl_cflags -o "$tools/sdl-text" bench/sdl-text.c -lSDL
gcc -m32 -O2 -Wall -o "$tools/crc32" bench/crc32.c
gcc -m32 -O2 -Wall -o "$tools/wc" bench/wc.c
