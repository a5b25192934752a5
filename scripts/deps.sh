#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake gcc g++ make libgtest-dev libarchive-dev liblhasa-dev libunarr-dev libseccomp-dev liburing-dev python3 util-linux "$@")
# A package of another architecture (name:arch) needs that architecture
# added to dpkg first; apt-get update below then fetches its lists.
native=$(dpkg --print-architecture)
for package in "${packages[@]}"; do
  arch=${package#*:}
  [ "$arch" = "$package" ] || [ "$arch" = "$native" ] && continue
  dpkg --print-foreign-architectures | grep -qx "$arch" && continue
  if [ "$(id -u)" -ne 0 ]; then
    echo "architecture $arch is not added (dpkg --add-architecture $arch as root)" >&2
    exit 1
  fi
  dpkg --add-architecture "$arch"
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
