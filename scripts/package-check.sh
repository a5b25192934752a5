#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this
# machine, and runs the installed program and manual page. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh lintian man-db dpkg-dev
dir=build-package
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGAVREL_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/gavrel_*.deb)

passed=0 failed=0
check() {
  local title=$1
  shift
  if "$@"; then
    echo "ok    $title"
    passed=$((passed + 1))
  else
    echo "FAIL  $title"
    failed=$((failed + 1))
  fi
}

lintian_clean() { lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges'; return "${PIPESTATUS[0]}"; }
check "lintian finds no error in $deb" lintian_clean
check "the package installs" apt-get install -y -qq --reinstall "./$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scan_sample() {
  /usr/bin/gavrel /usr/share/doc/gavrel/examples/upload /usr/share/doc/gavrel/examples/suspects.txt "$work" >/dev/null &&
    printf 'List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n' | cmp -s - "$work/Message.dat" &&
    test -s "$work/FILE_ID.DIZ"
}
check "the installed gavrel scans the sample upload" scan_sample
check "the installed GAVREL.COM is there" test -s /usr/share/gavrel/GAVREL.COM
man_renders() { MANWIDTH=80 man -l /usr/share/man/man1/gavrel.1.gz 2>&1 | grep -q '^EXIT STATUS'; }
check "man -l renders the manual page" man_renders
version_matches() { [ "$(/usr/bin/gavrel --version)" = "gavrel $(dpkg-query -W -f='${Version}' gavrel)" ]; }
check "gavrel --version is the package's version" version_matches

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
