#!/usr/bin/env bash
# Installs what the project needs on Debian 12 or 13.
#
#   scripts/install-deps.sh run    what building and running both programs
#                                  needs: the i386 compiler, CMake and SDL 1.2
#                                  for i386 (scripts/run.sh)
#   scripts/install-deps.sh        that, and everything the tests use
#                                  (scripts/test.sh)
#
# The tests add GoogleTest for i386, the X tools of the end-to-end tests and
# SDL2 for i386 (which SDL 1.2's compatibility layer, the second library
# those tests run forth-sdl on, loads), valgrind, what the Debian package is
# made and checked with (dpkg-shlibdeps, CPack's use of file, groff), QEMU,
# its UEFI firmware (OVMF) and Python for the console tests' virtual machine, clang-format for the
# check of the code's layout, and zstd, which unpacks Debian 13's kernel for
# the machine.
# Idempotent: packages already present are left alone.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"

case ${1:-all} in
  run | all) ;;
  *)
    echo "usage: $0 [run]" >&2
    exit 2
    ;;
esac

packages=(g++-multilib cmake make libsdl1.2-dev:i386)
if [ "${1:-all}" = all ]; then
  packages+=(libgtest-dev:i386 libsdl2-2.0-0:i386
             xvfb xdotool imagemagick x11-utils x11-xkb-utils valgrind libc6-dbg:i386 dpkg-dev groff-base
             qemu-system-x86 ovmf python3 clang-format git file zstd)
fi
install_missing "${packages[@]}"
