# shellcheck shell=bash
# Sourced by the scripts that install or fetch Debian packages: one way to
# ask apt, as root or through sudo, with its package lists refreshed at most
# once a run.

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

apt_lists_refreshed=no
refresh_lists() {
  $SUDO apt-get update -q >&2
  apt_lists_refreshed=yes
}

# Refreshes the package lists when apt knows nothing of one of the packages
# named (and they have not been refreshed yet).
ensure_lists() {
  [ "$apt_lists_refreshed" = no ] || return 0
  local p
  for p in "$@"; do
    if [ -z "$(apt-cache madison "$p" 2>/dev/null)" ]; then
      refresh_lists
      return 0
    fi
  done
}

# Makes the i386 packages known, on a system of another architecture.
ensure_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    refresh_lists
  fi
}

# Installs those of the packages named that are not installed. The lists are
# refreshed first: an install from stale lists asks the mirror for package
# files it no longer has.
install_missing() {
  local missing=() p
  for p in "$@"; do
    installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  for p in "${missing[@]}"; do
    if [[ $p == *:i386 ]]; then
      ensure_i386
      break
    fi
  done
  [ "$apt_lists_refreshed" = yes ] || refresh_lists
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# Downloads the package files named into the folder DIR, without installing
# them.
download_packages() {
  local dir=$1
  shift
  ensure_lists "$@"
  # apt-get download writes into the current folder; as root it drops to the
  # _apt user, who must be able to write there.
  chmod 777 "$dir"
  (cd "$dir" && apt-get download -q "$@" >&2)
}
