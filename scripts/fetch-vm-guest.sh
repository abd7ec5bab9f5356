#!/usr/bin/env bash
# Puts what the console tests' virtual machine boots into a cache folder of
# this machine, outside any build tree: Debian's own kernel and the
# framebuffer driver modules (from the kernel package, unpacked, not
# installed) and busybox from busybox-static. The kernel package is large, so
# it is fetched once: a folder that already holds a kernel is used as it is.
#
# Usage: scripts/fetch-vm-guest.sh [DIR [KERNEL.deb]]
#   DIR defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/forth-vm.
#   KERNEL.deb, a kernel package file, is taken instead of the kernel of
#   this machine's release (another release's, say); a folder that holds
#   another kernel then gets this one.
# Prints the folder; it holds vmlinuz (the kernel as packaged), vmlinux (the
# same kernel uncompressed, which QEMU can start at its PVH entry), modules/
# (the DRM core and helpers, the small DRM drivers and the
# fbdev drivers, *.ko, flat) and busybox.
set -euo pipefail

dir=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/forth-vm}
kernel_deb=${2:-}
if [ -n "$kernel_deb" ]; then
  [ -f "$kernel_deb" ] || { echo "$0: $kernel_deb: no such package file" >&2; exit 1; }
  kernel_deb=$(cd "$(dirname "$kernel_deb")" && pwd)/$(basename "$kernel_deb")
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

source "$(dirname "${BASH_SOURCE[0]}")/lib/apt.sh"

# Packages are fetched and unpacked in a scratch folder that apt's own user
# can write to; what is kept goes into place with a rename, the kernel last,
# so that an interrupted run leaves no cache that looks complete.
# A folder made from another kernel package than the one given is made anew.
given_kernel_is_there() {
  [ -z "$kernel_deb" ] ||
    [ "$(cat "$dir/kernel-package" 2>/dev/null)" = "$(dpkg-deb --field "$kernel_deb" Package)" ]
}

tmp=$(mktemp -d)
stage=$(mktemp -d "$dir/.stage-XXXXXX")
trap 'rm -rf "$tmp" "$stage"' EXIT

if [ ! -s "$dir/vmlinux" ] || [ ! -d "$dir/modules" ] || ! given_kernel_is_there; then
  if [ -n "$kernel_deb" ]; then
    kernel=$(dpkg-deb --field "$kernel_deb" Package)
    cp "$kernel_deb" "$tmp/${kernel}_given.deb"
  else
    # The kernel that Debian's metapackage points at now.
    ensure_lists linux-image-amd64
    kernel=$(apt-cache depends linux-image-amd64 | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ {print $2; exit}')
    [ -n "$kernel" ] || { echo "$0: no kernel package behind linux-image-amd64" >&2; exit 1; }
    download_packages "$tmp" "$kernel"
  fi
  mkdir "$tmp/unpacked" "$stage/modules"
  dpkg -x "$tmp"/"$kernel"_*.deb "$tmp/unpacked"
  cp "$tmp"/unpacked/boot/vmlinuz-* "$stage/vmlinuz"
  # The DRM core and its helpers, the small DRM drivers and the fbdev
  # drivers, flat and uncompressed (busybox's insmod takes plain modules).
  # Debian 12 keeps them under /lib/modules as .ko, Debian 13 under
  # /usr/lib/modules as .ko.xz.
  drivers=$(find "$tmp/unpacked" -path '*/lib/modules/*/kernel/drivers' -type d -print -quit)
  [ -n "$drivers" ] || { echo "$0: $kernel holds no kernel/drivers folder" >&2; exit 1; }
  {
    find "$drivers/gpu/drm" -maxdepth 1 -name '*.ko*'
    find "$drivers/gpu/drm/tiny" "$drivers/gpu/drm/ttm" "$drivers/video" -name '*.ko*'
  } >"$tmp/modules.list"
  python3 - "$stage/modules" "$tmp/modules.list" <<'EOF'
import lzma, os, shutil, subprocess, sys
for path in open(sys.argv[2]).read().split():
    name = os.path.basename(path)
    target = os.path.join(sys.argv[1], name[:name.index(".ko") + 3])
    if name.endswith(".ko"):
        shutil.copyfile(path, target)
    elif name.endswith(".ko.xz"):
        open(target, "wb").write(lzma.open(path).read())
    elif name.endswith(".ko.zst"):
        open(target, "wb").write(subprocess.run(["zstd", "-dc", path], check=True, capture_output=True).stdout)
    else:
        sys.exit(f"{path}: a module packed in a way this script does not know")
EOF
  # The bzImage carries the kernel as a compressed stream after its
  # real-mode set-up code; its boot header says where the stream lies, and
  # the stream's first bytes how it is compressed (Debian 12: xz, Debian
  # 13: zstd).
  python3 - "$stage/vmlinuz" "$stage/vmlinux" <<'EOF'
import lzma, struct, subprocess, sys
image = open(sys.argv[1], "rb").read()
if image[0x202:0x206] != b"HdrS":
    sys.exit(f"{sys.argv[1]}: no boot header")
setup_sects = image[0x1f1] or 4
offset, length = struct.unpack_from("<II", image, 0x248)
payload = image[(setup_sects + 1) * 512 + offset:][:length]
if payload.startswith(b"\xfd7zXZ\x00"):
    kernel = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(payload)
elif payload.startswith(b"\x28\xb5\x2f\xfd"):
    # The build appends the uncompressed size (4 bytes) to the frame.
    kernel = subprocess.run(["zstd", "-dc"], input=payload[:-4], check=True, capture_output=True).stdout
else:
    sys.exit(f"{sys.argv[1]}: a kernel compressed in a way this script does not know ({payload[:4].hex()})")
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
  download_packages "$tmp" busybox-static
  mkdir "$tmp/bb"
  dpkg -x "$tmp"/busybox-static_*.deb "$tmp/bb"
  # Debian 12 installs it as /bin/busybox, Debian 13 as /usr/bin/busybox.
  cp "$(find "$tmp/bb" -path '*bin/busybox' -type f -print -quit)" "$stage/busybox"
  mv "$stage/busybox" "$dir/busybox"
fi

echo "$dir"
