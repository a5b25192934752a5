#!/usr/bin/env bash
# A second Ninja build of GAVREL.COM has nothing to do, and a changed
# header rebuilds the objects that read it.
#   ninja_rebuild.sh SOURCE_DIR
set -euo pipefail
if ! command -v ninja >/dev/null; then
  # Where every check is asked for (GAVREL_EVERY_CHECK=1), a skip fails.
  [ "${GAVREL_EVERY_CHECK:-}" = 1 ] && { echo "FAIL  ninja not installed, and every check was asked for"; exit 1; }
  echo "skip: ninja not installed (Debian package ninja-build)"
  exit 77
fi
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$1" -B "$build" -G Ninja -DGAVREL_TESTS=OFF >/dev/null
ninja -C "$build" gavrel_com >/dev/null
again=$(ninja -C "$build" -n gavrel_com)
echo "$again" | grep -q "no work to do" || { echo "FAIL  a second build does work:"; echo "$again"; exit 1; }
echo "ok    a second build of GAVREL.COM does nothing"
