#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 or 13: the i386
# toolchain and libraries, GoogleTest for i386, the X tools of the end-to-end
# tests, and what the Debian package is made and checked with
# (dpkg-shlibdeps, CPack's use of file, groff),
# QEMU and Python for the console tests' virtual machine, and clang-format
# for the check of the code's layout; zstd unpacks Debian 13's kernel for the
# machine.
# Idempotent: packages already present are left alone.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(g++-multilib cmake make libsdl1.2-dev:i386 libgtest-dev:i386
          xvfb xdotool imagemagick x11-utils x11-xkb-utils valgrind libc6-dbg:i386 dpkg-dev groff-base
          qemu-system-x86 python3 clang-format git file zstd)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
