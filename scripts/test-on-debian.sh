#!/usr/bin/env bash
# Tries the README's commands as a new user of a Debian release meets them:
# a fresh minimal system of that release (debootstrap, with only git, sudo
# and ca-certificates added), a plain user who may sudo, the project cloned
# from this checkout's committed HEAD, and one of them run there as it
# stands, timed from the clone to its end:
#
#   scripts/test-on-debian.sh SUITE         scripts/test.sh, then the package
#                                           it built installed and started
#   scripts/test-on-debian.sh --run SUITE   scripts/run.sh, forth-sdl given a
#                                           line (on SDL's dummy driver, as
#                                           there is no display) and
#                                           forth-svga a line on standard
#                                           input; none of the test tools
#                                           may have been installed
#
# SUITE: bookworm, trixie, ... Not part of the test command: it downloads a
# whole system and every dependency, and in the first form runs the full
# suite inside. Needs root (debootstrap, mounts, chroot), or sudo.
#
# The base system is made once into
# ${XDG_CACHE_HOME:-$HOME/.cache}/forth-debian/SUITE/base and reused; every
# run starts from a new copy of it (SUITE/run), so nothing a run installed is
# there for the next. Downloaded packages are kept in SUITE/archives to spare
# the mirror. Everything runs in a mount, PID and UTS namespace of its own: the
# mounts go away, and every process started inside is ended, however the run
# ends (failure, Ctrl-C, SIGTERM); the trap unmounts in order beforehand.
set -euo pipefail

mode="test"
if [ "${1:-}" = --run ]; then
  mode=run
  shift
fi
if [ $# -ne 1 ] || [[ $1 == -* ]]; then
  echo "usage: $0 [--run] SUITE" >&2
  exit 2
fi
suite=$1
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,DEBIAN_MIRROR,DEBIAN_SECURITY_MIRROR \
    HOME="$HOME" "$0" "$@"
fi

repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/lib/apt.sh"
top=${XDG_CACHE_HOME:-$HOME/.cache}/forth-debian/$suite
base=$top/base
run=$top/run
archives=$top/archives
mkdir -p "$top" "$archives"

# The inner part: runs in the new namespaces, mounts what the tests need
# (processes, devices, pseudo-terminals, shared memory, a private /tmp is the
# chroot's own), runs the test command as the new user, and installs the
# package it built.
if [ "${FORTH_DEBIAN_INNER:-}" = 1 ]; then
  mounts=()
  unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
      umount -l "${mounts[i]}" 2>/dev/null || true
    done
  }
  # This shell is the namespace's first process: when it ends, the kernel
  # ends every process left in it, so a signal ends the run at once, even
  # where apt or sudo would hold it off.
  trap unmount_all EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  # Nothing mounted here may reach the host's mount table.
  mount --make-rprivate /
  mnt() { # TARGET, then mount's arguments
    local target=$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounts+=("$target")
  }
  mnt "$run/proc" -t proc proc
  mnt "$run/sys" -t sysfs sysfs
  mnt "$run/dev" --bind /dev
  mnt "$run/dev/pts" -t devpts devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5
  mount --bind "$run/dev/pts/ptmx" "$run/dev/ptmx"
  mounts+=("$run/dev/ptmx")
  mnt "$run/dev/shm" -t tmpfs shm -o mode=1777
  mnt "$run/var/cache/apt/archives" --bind "$archives"
  cp /etc/resolv.conf "$run/etc/resolv.conf"
  # A name of its own (the namespace has its own), which sudo can look up.
  hostname "forth-$suite"
  printf '127.0.0.1 localhost\n127.0.1.1 forth-%s\n' "$suite" >>"$run/etc/hosts"
  # In the background, so that the traps run while it goes on (bash holds
  # them off until a command in the foreground ends); with SIGINT and
  # SIGQUIT at their defaults, as a user's shell starts a command (bash
  # starts one in the background with them ignored).
  if [ "$mode" = test ]; then
    steps='scripts/test.sh
      # The package as a user installs it, and both programs from there.
      sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./build/forth_*_i386.deb
      /usr/bin/forth-sdl --version && /usr/bin/forth-svga --version && echo "the package installs and runs"'
  else
    steps='printf "2 3 + .\nbye\n" >/tmp/first.fs
      SDL_VIDEODRIVER=dummy scripts/run.sh /tmp/first.fs
      printf "2 3 + .\nbye\n" | VGA_MEMORY_FILE=/tmp/screen build/forth-svga
      echo "both programs built and ran a line"
      for p in libgtest-dev:i386 xvfb qemu-system-x86 valgrind clang-format; do
        if dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "install ok installed"; then
          echo "scripts/run.sh installed $p, which only the tests need" >&2
          exit 1
        fi
      done'
  fi
  env --default-signal=INT,QUIT chroot "$run" /usr/bin/env -i HOME=/home/user USER=user LOGNAME=user SHELL=/bin/bash \
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    /usr/bin/sudo -u user -H -- bash -lc 'SECONDS=0
      (set -e; cd ~; git clone -q /tmp/forth.bundle forth; cd forth
      git log -1 --format="trying %h %s"
      '"$steps"')
      status=$?
      echo "from the clone to the end: $((SECONDS / 60)) min $((SECONDS % 60)) s"
      exit $status' &
  wait $!
  exit
fi

# The base system, once: made in a scratch folder and renamed when complete,
# so an interrupted debootstrap leaves nothing that looks usable.
if [ ! -e "$base/.complete" ]; then
  # The host's own tools for it, where a fresh host lacks them.
  command -v debootstrap >/dev/null || install_missing debootstrap
  rm -rf "$base" "$base.new"
  debootstrap --variant=minbase --include=git,sudo,ca-certificates \
    "$suite" "$base.new" "$mirror"
  # The sources a freshly installed system has: the release, its updates
  # and its security fixes.
  cat >"$base.new/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
  chroot "$base.new" useradd --create-home --shell /bin/bash --groups sudo user
  echo 'user ALL=(ALL:ALL) NOPASSWD: ALL' >"$base.new/etc/sudoers.d/user"
  chmod 440 "$base.new/etc/sudoers.d/user"
  echo "forth-$suite" >"$base.new/etc/hostname"
  rm -rf "$base.new/var/cache/apt/archives"/*.deb
  touch "$base.new/.complete"
  mv "$base.new" "$base"
fi

# One run of a release at a time: each makes its copy anew.
exec 9>"$top/lock"
if ! flock -n 9; then
  echo "$0: another run for $suite is going on in $run" >&2
  exit 1
fi
rm -rf "$run"
cp -a "$base" "$run"
# The project as committed (what a clone would give), for the user to clone.
git -C "$repo" bundle create "$run/tmp/forth.bundle" HEAD "$(git -C "$repo" symbolic-ref -q --short HEAD || echo HEAD)" 2>/dev/null ||
  git -C "$repo" bundle create "$run/tmp/forth.bundle" HEAD
chmod 644 "$run/tmp/forth.bundle"

echo "$0: trying $(git -C "$repo" log -1 --format='%h %s') with scripts/$mode.sh on Debian $suite in $run"
# SIGINT (Ctrl-C), SIGTERM and SIGHUP end the run: they are passed on to the
# inner part, which ends everything in its namespace (unshare itself holds
# SIGINT and SIGTERM off while it waits).
inner=("$suite")
if [ "$mode" = run ]; then inner=(--run "$suite"); fi
FORTH_DEBIAN_INNER=1 env --default-signal=INT,QUIT unshare --mount --pid --uts --fork --kill-child "$0" "${inner[@]}" &
unshared=$!
pass_on() {
  pkill "-$1" -P "$unshared" 2>/dev/null || true
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM HUP
set +e
while wait "$unshared"; status=$?; kill -0 "$unshared" 2>/dev/null; do :; done
set -e
if [ $status -eq 0 ]; then
  echo "$0: Debian $suite: scripts/$mode.sh passed"
else
  echo "$0: Debian $suite: scripts/$mode.sh failed (status $status)" >&2
fi
exit $status
