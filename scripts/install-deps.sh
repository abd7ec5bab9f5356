#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 or 13: the i386
# toolchain and libraries, GoogleTest for i386, the X tools of the end-to-end
# tests and SDL2 for i386 (which SDL 1.2's compatibility layer, the second
# library those tests run forth-sdl on, loads), and what the Debian package
# is made and checked with
# (dpkg-shlibdeps, CPack's use of file, groff),
# QEMU, its UEFI firmware (OVMF) and Python for the console tests' virtual
# machine, and clang-format
# for the check of the code's layout; zstd unpacks Debian 13's kernel for the
# machine.
# Idempotent: packages already present are left alone.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"

packages=(g++-multilib cmake make libsdl1.2-dev:i386 libgtest-dev:i386 libsdl2-2.0-0:i386
          xvfb xdotool imagemagick x11-utils x11-xkb-utils valgrind libc6-dbg:i386 dpkg-dev groff-base
          qemu-system-x86 ovmf python3 clang-format git file zstd)
install_missing "${packages[@]}"
