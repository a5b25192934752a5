#!/usr/bin/env bash
# An emulator test that can't run says exactly what is missing: the image
# not found, with the path it tried, and no list of installed packages.
#   skip_message.sh KERNELS_SCRIPT
set -uo pipefail
missing=$(mktemp -d)/images
said=$(python3 "$1" --kernel freedos --com /dev/null --images "$missing")
status=$?
[ "$status" -eq 77 ] || { echo "FAIL  status $status, want 77: $said"; exit 1; }
case $said in
  *"$missing/"*" not found"*) ;;
  *) echo "FAIL  the path tried is not named: $said"; exit 1 ;;
esac
case $said in
  *"Debian packages"*)
    # Only for a program that is not installed.
    case $said in *"not installed"*) ;; *) echo "FAIL  packages named for nothing missing: $said"; exit 1 ;; esac ;;
esac
echo "ok    a skipped emulator test names the image path it tried: $said"
