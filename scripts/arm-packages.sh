#!/usr/bin/env bash
# Prints the Debian packages the arm64 and armhf builds and their runs
# under qemu-user need, for scripts/deps.sh.
set -euo pipefail
for target in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
  arch=${target%%:*} triple=${target#*:}
  echo "g++-$triple libarchive-dev:$arch liblhasa-dev:$arch libunarr-dev:$arch liburing-dev:$arch libseccomp-dev:$arch libarchive13:$arch libunarr1:$arch libseccomp2:$arch libc6:$arch"
done
echo qemu-user
