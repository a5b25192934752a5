#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this
# machine, and runs the installed program and manual page. Then the same
# for the arm64 and armhf packages made beside it: each installed in its
# turn in their place, by apt from Debian's multiarch (which must resolve
# its dependencies to the target's packages), and run under qemu-user
# with the target's libraries, which that installed at their own paths.
# A root of their own would show no more: qemu-user looks up in the host's
# root whatever a root given with -L lacks. Instead, every library the
# program and libarchive need is traced to a package the dependencies
# bring. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
logged "install packages for the package check" bash scripts/deps.sh lintian man-db dpkg-dev zip \
  $(bash scripts/arm-packages.sh)
dir=build-package
logged "configure the package build" cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGAVREL_TESTS=OFF
logged "build the package" cmake --build "$dir" -j "$(nproc)"
logged "make the package" bash -c "cd $dir && cpack -G DEB"
deb=$(ls "$dir"/gavrel_*_"$(dpkg --print-architecture)".deb)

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
depends_on_libarchive() { dpkg-deb -f "$deb" Depends | grep -q 'libarchive13' && dpkg-deb -f "$deb" Depends | grep -q 'libunarr1'; }
check "the package depends on libarchive13 and libunarr1, which gavrel loads to read an archive" depends_on_libarchive
check "the package installs" logged "install the package" apt-get install -y -qq --reinstall "./$deb"

work=$(mktemp -d)
# The package installed here is removed again, whatever the outcome.
trap 'rm -rf "$work"; dpkg -r gavrel >/dev/null 2>&1 || true' EXIT
scan_sample() {
  /usr/bin/gavrel /usr/share/doc/gavrel/examples/upload /usr/share/doc/gavrel/examples/suspects.txt "$work" >/dev/null &&
    printf 'List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n' | cmp -s - "$work/Message.dat" &&
    test -s "$work/FILE_ID.DIZ"
}
check "the installed gavrel scans the sample upload" scan_sample
check "the installed GAVREL.COM is there" test -s /usr/share/gavrel/GAVREL.COM
checks_an_archive() {
  (cd "$work" && mkdir -p up && cp /usr/share/doc/gavrel/examples/upload/TRADER.EXE up/ && zip -qr up.zip up) &&
    /usr/share/gavrel/upload-check.sh "$work/up.zip" /usr/share/doc/gavrel/examples/suspects.txt >/dev/null
}
check "the installed upload-check.sh is executable and accepts a clean upload" checks_an_archive
by_name() { gavrel-upload-check "$work/up.zip" /usr/share/doc/gavrel/examples/suspects.txt >/dev/null; }
check "gavrel-upload-check on the PATH is the same script" by_name
manual_names_files() {
  zcat /usr/share/man/man1/gavrel.1.gz | grep -q '^\.I /usr/share/gavrel/GAVREL.COM$' &&
    zcat /usr/share/man/man1/gavrel.1.gz | grep -q '^\.I /usr/share/doc/gavrel/examples/$'
}
check "the manual page names the files where the package put them" manual_names_files
follows_prefix() {
  cmake --install "$dir" --prefix "$work/local" >/dev/null &&
    zcat "$work/local/share/man/man1/gavrel.1.gz" | grep -q "^\.I $work/local/share/gavrel/GAVREL.COM$" &&
    [ "$(readlink -f "$work/local/bin/gavrel-upload-check")" = "$work/local/share/gavrel/upload-check.sh" ]
}
check "installed under another prefix, the manual page and the command follow it" follows_prefix
scans_an_archive_in_place() {
  rm -rf "$work/in-place" && mkdir "$work/in-place" &&
    (cd /usr/share/doc/gavrel/examples && zip -qr "$work/sample.zip" upload) &&
    /usr/bin/gavrel "$work/sample.zip" /usr/share/doc/gavrel/examples/suspects.txt "$work/in-place" >/dev/null &&
    printf 'List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n' | cmp -s - "$work/in-place/Message.dat"
}
check "the installed gavrel loads libarchive and reads an archive in place" scans_an_archive_in_place
man_renders() { MANWIDTH=80 man -l /usr/share/man/man1/gavrel.1.gz 2>&1 | grep -q '^EXIT STATUS'; }
check "man -l renders the manual page" man_renders
version_matches() { [ "$(/usr/bin/gavrel --version)" = "gavrel $(dpkg-query -W -f='${Version}' gavrel)" ]; }
check "gavrel --version is the package's version" version_matches

# The ARM packages. qemu-user loads no seccomp filter (it would wall in
# the emulator's own calls), so the readers can't be walled in there: an
# archive is refused unless GAVREL_UNWALLED_READERS=1 asks, which only a
# system without seccomp grants.
for arch in arm64 armhf; do
  arm_deb=$(ls "$dir"/gavrel_*_"$arch".deb 2>/dev/null || true)
  if [ -z "$arm_deb" ]; then
    echo "FAIL  no $arch package was made beside $deb"
    failed=$((failed + 1))
    continue
  fi
  # The machine an ELF file is for, at byte 18: 0xb7 AArch64, 0x28 ARM.
  qemu=qemu-aarch64 machine=00b7
  [ "$arch" = armhf ] && qemu=qemu-arm machine=0028
  arm_lintian_clean() { lintian --fail-on error "$arm_deb" 2>&1 | grep -v 'running with root privileges'; return "${PIPESTATUS[0]}"; }
  check "lintian finds no error in $arm_deb" arm_lintian_clean
  arm_depends() { dpkg-deb -f "$arm_deb" Depends | grep -q 'libarchive13' && [ "$(dpkg-deb -f "$arm_deb" Architecture)" = "$arch" ]; }
  check "the $arch package is for $arch and depends on libarchive13" arm_depends
  check "the $arch package installs, with its dependencies for $arch" \
    logged "install the $arch package" apt-get install -y -qq --allow-downgrades "./$arm_deb"
  is_target_program() {
    [ "$(dpkg-query -W -f='${Architecture}' gavrel)" = "$arch" ] &&
      [ "$(od -An -t x2 -j 18 -N 2 /usr/bin/gavrel | tr -d ' ')" = "$machine" ]
  }
  check "the installed gavrel is the $arch program" is_target_program
  # Every library the program needs, and those of libarchive.so.13, which
  # it loads itself, comes from a package its dependencies bring (objdump
  # of the target's binutils reads the target's files).
  loads_only_what_it_depends_on() {
    local triple=aarch64-linux-gnu
    [ "$arch" = armhf ] && triple=arm-linux-gnueabihf
    local depended
    depended=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
      --no-enhances $(dpkg-deb -f "$arm_deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g; s/$/:'"$arch"'/') |
      grep -v '^ ' | sort -u)
    local queue=(/usr/bin/gavrel "/usr/lib/$triple/libarchive.so.13") seen=() file needed path owner real
    while [ ${#queue[@]} -gt 0 ]; do
      file=${queue[0]} queue=("${queue[@]:1}")
      [[ " ${seen[*]} " == *" $file "* ]] && continue
      seen+=("$file")
      if [ "$file" != /usr/bin/gavrel ]; then
        # The file a link names, spelt under /lib or /usr/lib as its package has it.
        real="$(dirname "$file")/$(basename "$(readlink -f "$file")")"
        owner=$({ dpkg -S "$real" || dpkg -S "${real/#\/usr\/lib\//\/lib\/}" || dpkg -S "${real/#\/lib\//\/usr\/lib\/}"; } 2>/dev/null |
          head -1 | cut -d: -f1-2)
        [ -n "$owner" ] && grep -qx "$owner" <<<"$depended" || { echo "  $file is from '${owner:-no package}'"; return 1; }
      fi
      for needed in $("$triple-objdump" -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
        for path in "/lib/$triple/$needed" "/usr/lib/$triple/$needed"; do
          [ -e "$path" ] && { queue+=("$path"); continue 2; }
        done
        echo "  $needed, which $file needs, is nowhere"
        return 1
      done
    done
    [ ${#seen[@]} -gt 3 ]
  }
  check "the $arch gavrel and libarchive load only libraries of the packages it depends on" loads_only_what_it_depends_on
  arm_scans_sample() {
    rm -rf "$work/$arch" && mkdir -p "$work/$arch" &&
      "$qemu" /usr/bin/gavrel /usr/share/doc/gavrel/examples/upload /usr/share/doc/gavrel/examples/suspects.txt "$work/$arch" >/dev/null &&
      printf 'List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n' | cmp -s - "$work/$arch/Message.dat" &&
      cmp -s /usr/share/doc/gavrel/examples/upload/FILE_ID.DIZ "$work/$arch/FILE_ID.DIZ"
  }
  check "the installed $arch gavrel scans the sample upload under $qemu" arm_scans_sample
  arm_reads_in_place() {
    [ -f "$work/sample.zip" ] || (cd /usr/share/doc/gavrel/examples && zip -qr "$work/sample.zip" upload)
    rm -rf "$work/$arch-zip" && mkdir "$work/$arch-zip" &&
      GAVREL_UNWALLED_READERS=1 "$qemu" /usr/bin/gavrel "$work/sample.zip" /usr/share/doc/gavrel/examples/suspects.txt "$work/$arch-zip" >/dev/null &&
      printf 'List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n' | cmp -s - "$work/$arch-zip/Message.dat"
  }
  check "the installed $arch gavrel loads the $arch libarchive and reads an archive in place" arm_reads_in_place
  arm_refuses_unwalled() {
    rm -rf "$work/$arch-refused" && mkdir "$work/$arch-refused" &&
      { "$qemu" /usr/bin/gavrel "$work/sample.zip" /usr/share/doc/gavrel/examples/suspects.txt "$work/$arch-refused" \
          >/dev/null 2>"$work/$arch-refused.err"; [ $? -eq 2 ]; } &&
      grep -q "the archive reader can't be walled in" "$work/$arch-refused.err"
  }
  check "unasked, the installed $arch gavrel reads no archive where its readers can't be walled in" arm_refuses_unwalled
  arm_version() { [ "$("$qemu" /usr/bin/gavrel --version)" = "gavrel $(dpkg-query -W -f='${Version}' gavrel)" ]; }
  check "the $arch gavrel --version is the package's version" arm_version
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
