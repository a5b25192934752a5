#!/usr/bin/env bash
# Cross-builds libarchive and the compressions it reads, and liblhasa for
# LZH, as static MinGW-w64 libraries for gavrel.exe, from Debian's own
# source packages, and installs them into PREFIX:
#   scripts/windows-libarchive.sh PREFIX
# PREFIX/include holds archive.h and archive_entry.h (and liblhasa's
# headers in liblhasa-1.0/, as Debian installs them), PREFIX/lib the static
# libraries, PREFIX/libs.txt their file names in link order (one a line, in
# PREFIX/lib), and PREFIX/VERSION the recipe and the Debian source versions
# built. Code that includes archive.h defines LIBARCHIVE_STATIC.
# libarchive is the version of the host's libarchive-dev, so that both
# builds read archives alike; each compression is the version of its -dev
# package here (installed, else apt's candidate), or, when Debian's archive
# no longer has that one, the newest it has. Sources, builds and logs are
# kept in PREFIX.build. A PREFIX built by the same recipe from the same
# libarchive is left as it is. Run as root on a host that lacks packages or
# deb-src entries: they are added.
set -euo pipefail

if [ $# -ne 1 ] || [[ $1 != /* ]]; then
  echo "usage: $0 PREFIX (an absolute folder)" >&2
  exit 2
fi
prefix=${1%/}
work=$prefix.build
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake
mingw=x86_64-w64-mingw32
jobs=$(nproc)
# Raised when the build below changes, so that a PREFIX built before is redone.
recipe=2

# The source package and version behind a binary package: the installed
# one, else the one apt would install.
source_of() {
  local package=$1 line record source version
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    dpkg-query -W -f='${source:Package} ${source:Version}\n' "$package"
    return
  fi
  record=$(apt-cache show --no-all-versions "$package" 2>/dev/null) || true
  source=$package
  version=
  while IFS= read -r line; do
    case $line in
      Source:*) source=${line#Source: } ;;
      Version:*) version=${line#Version: } ;;
    esac
  done <<<"$record"
  if [ -z "$version" ]; then
    echo "apt knows no package $package (run apt-get update)" >&2
    return 1
  fi
  # A binary rebuilt without a source change names the source's version.
  if [[ $source == *" ("*")" ]]; then
    version=${source#* (}
    version=${version%)}
    source=${source%% *}
  fi
  echo "$source $version"
}

read -r archive_source archive_version < <(source_of libarchive-dev)
wanted="recipe $recipe
$archive_source $archive_version"
if [ -f "$prefix/lib/libarchive.a" ] && [ "$(head -n 2 "$prefix/VERSION" 2>/dev/null)" = "$wanted" ]; then
  exit 0
fi
# PREFIX is replaced whole at the end: refuse a folder this script did not make.
if [ -e "$prefix" ] && [ ! -f "$prefix/VERSION" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
  echo "$prefix is not empty and has no VERSION from this script: give an empty or new folder" >&2
  exit 1
fi

start=$SECONDS
echo "Building libarchive $archive_version for Windows into $prefix (logs in $work/logs)"
root=false
[ "$(id -u)" -eq 0 ] && root=true
export DEBIAN_FRONTEND=noninteractive
# The configure checks of libarchive run programs under Wine.
export WINEDEBUG=-all
# ...in a Wine prefix of their own, not the caller's home.
export WINEPREFIX=$work/wine
rm -rf "$work/logs" "$work/src" "$work/build" "$work/stage"
mkdir -p "$work/logs" "$work/download" "$work/src" "$work/build" "$work/stage/include" "$work/stage/lib"

# Runs a command with its output in a log file, shown only when it fails;
# logs/times.txt has how long each took.
step() {
  local title=$1 log status=0 begun=$SECONDS
  shift
  log="$work/logs/$title.log"
  # Started apart, so that set -e holds within the command's functions too.
  "$@" >"$log" 2>&1 &
  wait $! || status=$?
  echo "$title $((SECONDS - begun)) s" >>"$work/logs/times.txt"
  [ "$status" -eq 0 ] && return 0
  echo "FAILED: $title (exit status $status); its output, also in $log:" >&2
  cat "$log" >&2
  exit "$status"
}

updated=false
apt_update() {
  step apt-update apt-get update -qq
  updated=true
}
# Lists that are old may lack a package: they are fetched anew once.
apt_install() {
  apt-get install -y -qq "$@" && return 0
  apt-get update -qq
  apt-get install -y -qq "$@"
}

# The tools to unpack Debian sources and to cross-build, Wine for the
# configure checks, and Debian's own zlib for MinGW-w64.
zlib_library=/usr/$mingw/lib/libz.a
missing=()
need() {
  command -v "$1" >/dev/null 2>&1 || missing+=("${@:2}")
}
need dpkg-source dpkg-dev
need cmake cmake
need make make
need "$mingw-gcc" gcc-mingw-w64-x86-64
need wine wine
# Debian's wine runs 64-bit programs only with its 64-bit loader.
dpkg-query -W -f='${Status}' wine64 2>/dev/null | grep -q 'install ok installed' || missing+=(wine64)
[ -f "$zlib_library" ] || missing+=(libz-mingw-w64-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if ! $root; then
    echo "missing packages: ${missing[*]} (install them with apt-get as root)" >&2
    exit 1
  fi
  step install-packages apt_install "${missing[@]}"
fi

# apt-get source needs a deb-src entry beside each deb one: a security
# update's source is only in the suite it came with.
deb_src_sources=/etc/apt/sources.list.d/gavrel-deb-src.sources
deb_src_list=/etc/apt/sources.list.d/gavrel-deb-src.list
added_sources=$work/deb-src.sources
added_list=$work/deb-src.list
rm -f "$added_sources" "$added_list"
shopt -s nullglob
apt_files=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && apt_files+=("$file")
done
shopt -u nullglob
# The first pass notes each URI and suite that has a deb-src entry, the
# second copies each deb entry left without one as a deb-src entry.
[ ${#apt_files[@]} -gt 0 ] && awk -v sources="$added_sources" -v list="$added_list" '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
function key(uri, suite) { sub(/\/+$/, "", uri); return uri " " suite }
function value(line) { return trim(substr(line, index(line, ":") + 1)) }
function flush(   i, name, types, uris, suites, enabled, u, s, a, b, nu, ns, missing) {
  types = ""; uris = ""; suites = ""; enabled = "yes"
  for (i = 1; i <= n; i++) {
    if (stanza[i] ~ /^[ \t]/) continue
    name = tolower(substr(stanza[i], 1, index(stanza[i], ":") - 1))
    if (name == "types") types = " " value(stanza[i]) " "
    else if (name == "uris") uris = value(stanza[i])
    else if (name == "suites") suites = value(stanza[i])
    else if (name == "enabled") enabled = tolower(value(stanza[i]))
  }
  nu = split(uris, u, /[ \t]+/)
  ns = split(suites, s, /[ \t]+/)
  missing = 0
  if (n > 0 && enabled != "no")
    for (a = 1; a <= nu; a++)
      for (b = 1; b <= ns; b++) {
        if (pass_of_file == 1 && types ~ / deb-src /) have[key(u[a], s[b])] = 1
        if (pass_of_file == 2 && types ~ / deb / && !(key(u[a], s[b]) in have)) missing = 1
      }
  if (missing) {
    for (i = 1; i <= n; i++)
      print (tolower(stanza[i]) ~ /^types:/ ? "Types: deb-src" : stanza[i]) > sources
    print "" > sources
  }
  n = 0
}
FNR == 1 { flush(); pass_of_file = pass }
FILENAME ~ /\.sources$/ {
  if ($0 ~ /^[ \t]*#/) next
  if ($0 ~ /^[ \t]*$/) flush()
  else stanza[++n] = $0
  next
}
$1 == "deb" || $1 == "deb-src" {
  i = 2
  if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
  if (pass_of_file == 1 && $1 == "deb-src") have[key($i, $(i + 1))] = 1
  if (pass_of_file == 2 && $1 == "deb" && !(key($i, $(i + 1)) in have)) {
    line = $0
    sub(/^[ \t]*deb/, "deb-src", line)
    print line > list
  }
}
END { flush() }
' pass=1 "${apt_files[@]}" pass=2 "${apt_files[@]}"
if [ -s "$added_sources" ] || [ -s "$added_list" ]; then
  if ! $root; then
    echo "apt-get source needs deb-src entries beside these deb ones: run this as root, or add them" >&2
    if [ -s "$added_sources" ]; then
      echo "to $deb_src_sources:" >&2
      cat "$added_sources" >&2
    fi
    if [ -s "$added_list" ]; then
      echo "to $deb_src_list:" >&2
      cat "$added_list" >&2
    fi
    echo "and then run apt-get update." >&2
    exit 1
  fi
  if [ -s "$added_sources" ]; then cat "$added_sources" >>"$deb_src_sources"; fi
  if [ -s "$added_list" ]; then cat "$added_list" >>"$deb_src_list"; fi
  apt_update
fi

# The versions of a source package that apt lists, newest first.
source_versions() {
  local version sorted=() i
  while read -r version; do
    i=0
    while [ "$i" -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$version"; do
      i=$((i + 1))
    done
    sorted=("${sorted[@]:0:$i}" "$version" "${sorted[@]:$i}")
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# Downloads a source package's files and unpacks them, Debian's patches
# applied, into $work/src/NAME. apt has checked the files against the
# archive's signed lists.
fetch() {
  local name=$1 version=$2 folder=$work/download/$1_$2
  if [ ! -f "$folder/.complete" ]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    if ! (cd "$folder" && apt-get source --download-only --only-source -qq "$name=$version"); then
      rm -rf "$folder"
      return 1
    fi
    touch "$folder/.complete"
  fi
  rm -rf "$work/src/$name"
  dpkg-source -x "$folder/${name}_${version#*:}.dsc" "$work/src/$name"
}

# libarchive only at the host's version; a compression at the preferred
# version, else the newest that can be had.
if ! source_versions "$archive_source" | grep -qxF "$archive_version" && $root && ! $updated; then
  apt_update
fi
fetch_begun=$SECONDS
if ! fetch "$archive_source" "$archive_version" >"$work/logs/fetch-$archive_source.log" 2>&1; then
  echo "FAILED: no source of $archive_source $archive_version, the host's libarchive-dev, in Debian's archive" \
    "(upgrade libarchive-dev?); the attempt, also in $work/logs/fetch-$archive_source.log:" >&2
  cat "$work/logs/fetch-$archive_source.log" >&2
  exit 1
fi
versions="$archive_source $archive_version"
fetch_codec() {
  local package=$1 source preferred version others
  read -r source preferred < <(source_of "$package")
  mapfile -t others < <(source_versions "$source" | grep -vxF "$preferred")
  for version in "$preferred" "${others[@]}"; do
    if fetch "$source" "$version" >>"$work/logs/fetch-$source.log" 2>&1; then
      versions="$versions
$source $version"
      [ "$version" = "$preferred" ] || echo "Note: $source $preferred could not be fetched; $version is built instead"
      return 0
    fi
  done
  echo "FAILED: no source of $source could be fetched; the attempts, also in $work/logs/fetch-$source.log:" >&2
  cat "$work/logs/fetch-$source.log" >&2
  exit 1
}
fetch_codec libbz2-dev
fetch_codec liblzma-dev
fetch_codec libzstd-dev
fetch_codec liblz4-dev
fetch_codec liblhasa-dev
echo "fetch-sources $((SECONDS - fetch_begun)) s" >>"$work/logs/times.txt"
source_dir() { echo "$work/src/$1"; }

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
stage=$work/stage
codecs=$work/build/codecs
mkdir -p "$codecs/include" "$codecs/lib"

# Compiles C files, all at once, into one static library.
static_library() {
  local library=$1 objects=$2 flags=$3
  shift 3
  mkdir -p "$objects"
  # shellcheck disable=SC2016 # expanded by sh, one compiler for each file
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'exec "$0" -O2 -DNDEBUG $1 -c "$2" -o "$3/$(basename "$2" .c).o"' "$mingw-gcc" "$flags" {} "$objects"
  rm -f "$library"
  "$mingw-ar" rcs "$library" "$objects"/*.o
}

# bzip2 and lz4 are a handful of files, zstd's library a few dozen: no
# build system needed.
build_bzip2() {
  local src
  src=$(source_dir bzip2)
  static_library "$codecs/lib/libbz2.a" "$work/build/bzip2" "-D_FILE_OFFSET_BITS=64" \
    "$src"/{blocksort,huffman,crctable,randtable,compress,decompress,bzlib}.c
  cp "$src/bzlib.h" "$codecs/include/"
}
build_lz4() {
  local src
  src=$(source_dir lz4)/lib
  static_library "$codecs/lib/liblz4.a" "$work/build/lz4" "" "$src"/{lz4,lz4hc,lz4frame,xxhash}.c
  cp "$src"/{lz4,lz4hc,lz4frame}.h "$codecs/include/"
}
build_zstd() {
  local src
  src=$(source_dir libzstd)/lib
  static_library "$codecs/lib/libzstd.a" "$work/build/zstd" "" "$src"/{common,compress,decompress}/*.c
  cp "$src"/{zstd,zstd_errors}.h "$codecs/include/"
}
# liblhasa is plain C, its files named by its Makefile.am.
build_lhasa() {
  local src
  src=$(source_dir lhasa)/lib
  static_library "$codecs/lib/liblhasa.a" "$work/build/lhasa" "" \
    "$src"/{crc16,ext_header,lha_arch_unix,lha_arch_win32,lha_decoder,lha_endian,lha_file_header}.c \
    "$src"/{lha_input_stream,lha_basic_reader,lha_reader,macbinary,null_decoder,lh1_decoder,lh5_decoder}.c \
    "$src"/{lh6_decoder,lh7_decoder,lhx_decoder,lz5_decoder,lzs_decoder,pm1_decoder,pm2_decoder}.c
  mkdir -p "$stage/include/liblhasa-1.0"
  cp "$src"/public/*.h "$stage/include/liblhasa-1.0/"
}
# liblzma alone, by its own CMake build (threads by Windows' own calls).
build_xz() {
  local src
  src=$(source_dir xz-utils)
  cmake -S "$src" -B "$work/build/xz" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  cmake --build "$work/build/xz" -j "$jobs" --target liblzma
  cp "$work/build/xz/liblzma.a" "$codecs/lib/"
  cp -r "$src/src/liblzma/api/lzma.h" "$src/src/liblzma/api/lzma" "$codecs/include/"
}
# Only the static library; what gavrel cannot use is left out. WIN7 as
# gavrel.exe's own _WIN32_WINNT, so that nothing newer is called.
build_libarchive() {
  local src=$work/src/$archive_source c=$codecs
  cmake -S "$src" -B "$work/build/libarchive" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWINDOWS_VERSION=WIN7 \
    -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_INSTALL=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_NETTLE=OFF -DENABLE_MBEDTLS=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_PCREPOSIX=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_ZLIB=ON -DZLIB_INCLUDE_DIR="/usr/$mingw/include" -DZLIB_LIBRARY="$zlib_library" \
    -DENABLE_BZip2=ON -DBZIP2_INCLUDE_DIR="$c/include" -DBZIP2_LIBRARY_RELEASE="$c/lib/libbz2.a" \
    -DENABLE_LZMA=ON -DLIBLZMA_INCLUDE_DIR="$c/include" -DLIBLZMA_LIBRARY_RELEASE="$c/lib/liblzma.a" \
    -DENABLE_ZSTD=ON -DZSTD_INCLUDE_DIR="$c/include" -DZSTD_LIBRARY="$c/lib/libzstd.a" \
    -DENABLE_LZ4=ON -DLZ4_INCLUDE_DIR="$c/include" -DLZ4_LIBRARY="$c/lib/liblz4.a"
  # A codec that was not found would leave its formats unread without a word.
  local have
  for have in HAVE_LIBZ HAVE_LIBBZ2 HAVE_LIBLZMA HAVE_LIBZSTD HAVE_LIBLZ4; do
    grep -q "^#define $have 1" "$work/build/libarchive/config.h" || { echo "libarchive found no $have" >&2; return 1; }
  done
  cmake --build "$work/build/libarchive" -j "$jobs" --target archive_static
  cp "$work/build/libarchive/libarchive/libarchive_static.a" "$stage/lib/libarchive.a"
  cp "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$stage/include/"
}

step build-bzip2 build_bzip2
step build-lz4 build_lz4
step build-zstd build_zstd
step build-xz build_xz
step build-lhasa build_lhasa
step build-libarchive build_libarchive

# Debian's zlib is copied in too, so that PREFIX has all that is linked.
zlib_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' libz-mingw-w64-dev 2>/dev/null || echo "zlib unknown")
cp "$codecs"/lib/{libzstd,liblz4,liblzma,libbz2,liblhasa}.a "$zlib_library" "$stage/lib/"
printf '%s\n' libarchive.a libzstd.a liblz4.a liblzma.a libbz2.a libz.a liblhasa.a >"$stage/libs.txt"
printf '%s\n%s\n%s\n' "recipe $recipe" "$versions" "$zlib_version" >"$stage/VERSION"
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$stage" "$prefix"
echo "Built $(tr '\n' ',' <"$prefix/VERSION" | sed 's/,$//; s/,/, /g') in $((SECONDS - start)) s"
