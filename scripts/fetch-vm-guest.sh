#!/usr/bin/env bash
# Puts what the console tests' virtual machine boots into a cache folder of
# this machine, outside any build tree: Debian's own kernel and the
# framebuffer driver modules (from the kernel package, unpacked, not
# installed) and busybox from busybox-static. The kernel package is large, so
# it is fetched once: a folder that already holds a kernel is used as it is.
#
# Usage: scripts/fetch-vm-guest.sh [DIR]
#   DIR defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/forth-vm.
# Prints the folder; it holds vmlinuz (the kernel as packaged), vmlinux (the
# same kernel uncompressed, which QEMU can start at its PVH entry), modules/
# (the DRM core and helpers, the small DRM drivers and the
# fbdev drivers, *.ko, flat) and busybox.
set -euo pipefail

dir=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/forth-vm}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The package lists are refreshed only when apt knows nothing of a package.
updated=no
ensure_lists() {
  if [ "$updated" = no ] && [ -z "$(apt-cache madison "$1" 2>/dev/null)" ]; then
    $SUDO apt-get update -q >&2
    updated=yes
  fi
}

# apt-get download writes into the current folder; as root it drops to the
# _apt user, who must be able to write there.
download() {
  local tmp=$1 package=$2
  ensure_lists "$package"
  (cd "$tmp" && apt-get download -q "$package" >&2)
}

# Packages are fetched and unpacked in a scratch folder that apt's own user
# can write to; what is kept goes into place with a rename, the kernel last,
# so that an interrupted run leaves no cache that looks complete.
tmp=$(mktemp -d)
stage=$(mktemp -d "$dir/.stage-XXXXXX")
trap 'rm -rf "$tmp" "$stage"' EXIT
chmod 777 "$tmp"

if [ ! -s "$dir/vmlinux" ] || [ ! -d "$dir/modules" ]; then
  # The kernel that Debian's metapackage points at now.
  ensure_lists linux-image-amd64
  kernel=$(apt-cache depends linux-image-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ {print $2; exit}')
  [ -n "$kernel" ] || { echo "$0: no kernel package behind linux-image-amd64" >&2; exit 1; }
  download "$tmp" "$kernel"
  mkdir "$tmp/unpacked" "$stage/modules"
  dpkg -x "$tmp"/"$kernel"_*.deb "$tmp/unpacked"
  cp "$tmp"/unpacked/boot/vmlinuz-* "$stage/vmlinuz"
  # The DRM core and its helpers, the small DRM drivers and the fbdev drivers.
  drivers=$(echo "$tmp"/unpacked/lib/modules/*/kernel/drivers)
  find "$drivers/gpu/drm" -maxdepth 1 -name '*.ko' -exec cp {} "$stage/modules/" \;
  find "$drivers/gpu/drm/tiny" "$drivers/gpu/drm/ttm" "$drivers/video" -name '*.ko' -exec cp {} "$stage/modules/" \;
  # The bzImage carries the kernel as an xz stream after its real-mode set-up code.
  python3 - "$stage/vmlinuz" "$stage/vmlinux" <<'EOF'
import lzma, sys
image = open(sys.argv[1], "rb").read()
start = image.find(b"\xfd7zXZ\x00")
kernel = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(image[start:])
if kernel[:4] != b"\x7fELF":
    sys.exit("the kernel image holds no ELF kernel")
open(sys.argv[2], "wb").write(kernel)
EOF
  echo "$kernel" >"$stage/kernel-package"
  rm -rf "$dir/modules"
  mv "$stage/modules" "$stage/vmlinuz" "$stage/kernel-package" "$dir/"
  mv "$stage/vmlinux" "$dir/vmlinux"
fi

if [ ! -x "$dir/busybox" ]; then
  download "$tmp" busybox-static
  mkdir "$tmp/bb"
  dpkg -x "$tmp"/busybox-static_*.deb "$tmp/bb"
  cp "$tmp/bb/bin/busybox" "$stage/busybox"
  mv "$stage/busybox" "$dir/busybox"
fi

echo "$dir"
