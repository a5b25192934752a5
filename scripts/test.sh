#!/usr/bin/env bash
# Builds gavrel twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test on both. The installs'
# and builds' output is kept in build-logs/ and shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
# DOSBox and two real DOS kernels in emulators run GAVREL.COM; the kernels'
# boot images are read from ../shared/dos and their tests skip without them.
# The archive tests make their archives with each format's own tool.
# gavrel.exe is cross-built with MinGW-w64 and its tests run under Wine.
# gavrel for arm64 and armhf is cross-built against Debian's multiarch
# libraries and its tests run under qemu-user.
logged "install packages" bash scripts/deps.sh $(bash scripts/arm-packages.sh) dosbox unzip qemu-system-x86 bochs bochsbios bochs-term vgabios mtools \
  zip p7zip-full bzip2 xz-utils zstd jlha-utils lhasa unar xorriso cpio gcab arj nomarch arc lz4 lzop lzip ncompress sharutils \
  squashfs-tools dosfstools strace ninja-build \
  g++-mingw-w64-x86-64 wine wine64 groff-base libz-mingw-w64-dev dpkg-dev
# gavrel.exe links libarchive, cross-built from Debian's own source once
# and kept in deps/windows for later runs.
logged "libarchive for Windows" bash scripts/windows-libarchive.sh "$PWD/deps/windows"
jobs=$(nproc)
# ctest reads it, and so do the emulator tests, to run no more at once.
export CTEST_PARALLEL_LEVEL=$jobs
for variant in plain sanitize; do
  dir=build
  flags=()
  if [ "$variant" = sanitize ]; then
    dir=build-sanitize
    flags=(-DGAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  fi
  echo "=== $variant build in $dir"
  logged "configure $variant" cmake -S . -B "$dir" -DGAVREL_WERROR=ON "${flags[@]}"
  logged "build $variant" cmake --build "$dir" -j "$jobs"
  # Without gavrel.exe its tests are not there at all: where every check
  # is asked for (GAVREL_EVERY_CHECK=1, as CI asks), that fails.
  if [ "${GAVREL_EVERY_CHECK:-}" = 1 ] && [ "$variant" = plain ] && [ ! -f "$dir/gavrel.exe" ]; then
    echo "gavrel.exe was not built, so its tests would not run, and every check was asked for" >&2
    exit 1
  fi
  # The black-box cases run alone too (label "alone") are run here all at once.
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE alone
done
