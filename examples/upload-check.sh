#!/bin/sh
# upload-check.sh: checks an upload with gavrel, for a board's upload
# hook on Linux.
#
#   upload-check.sh UPLOAD LIST [DESCRIPTION]
#
# UPLOAD is the uploaded archive, or the folder the board unpacked it
# into. gavrel reads the archive in place, archives inside it included:
# zip, 7z, RAR, LHA/LZH, ARJ (self-extractors too), ARC, ZOO, CAB, tar
# (compressed or not), ISO 9660, cpio and ar, told by their content. Every
# archive is first tested whole by its own format's tool (unzip, 7z, tar
# and the compressor, cpio, unar's lsar, arj, nomarch); one that fails its
# test, or of a kind no tool here tests, is never accepted. Only what
# gavrel can't read is unpacked, into a fresh private folder, and scanned
# there: ARJ garbled with a password and ARC in its rarer methods
# (Debian's arj and nomarch), ZOO's LZW (unar), and, with unar,
# RAR and LZH that gavrel still gives status 2 though unar tests them
# whole. The script scans
# against the suspect names in LIST and exits 0 to accept the upload, 1 to
# reject it (suspect files; the report goes to standard output) or 2 when
# it could not be checked; gavrel's reasons go to standard error with
# either, naming the upload as it was given. When the upload carries a
# FILE_ID.DIZ (else a DESC.SDI), it is copied to DESCRIPTION. The GAVREL
# variable names the program to run (default: gavrel on the PATH).
#
# Every tool that reads the upload runs bounded: at most
# UPLOAD_CHECK_TOOL_SECONDS (120) of time and UPLOAD_CHECK_TOOL_MEMORY
# bytes (2 GiB) of address space, with no network, and, when the script
# runs as root, as the user nobody in a folder of its own. A tool that
# crashes or reaches a bound fails its check: never an accept. The whole
# check takes at most UPLOAD_CHECK_SECONDS (600), or exits 2; however it
# ends, no temporary folder and no process of it is left.
set -u

ACCEPT=0 REJECT=1 ERROR=2
GAVREL=${GAVREL:-gavrel}
TOOL_SECONDS=${UPLOAD_CHECK_TOOL_SECONDS:-120}
TOOL_MEMORY=${UPLOAD_CHECK_TOOL_MEMORY:-2147483648}
CHECK_SECONDS=${UPLOAD_CHECK_SECONDS:-600}
program=${0##*/}
usage="usage: $program UPLOAD LIST [DESCRIPTION]"

case ${1:-} in
    -h|--help)
        echo "$usage"
        echo "Checks UPLOAD, an archive or the folder it was unpacked into, for files"
        echo "whose base names are in LIST, and copies its description to DESCRIPTION."
        echo "Exit status: 0 accept, 1 reject (the report is printed), 2 not checked."
        exit $ACCEPT ;;
esac
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "$usage" >&2
    exit $ERROR
fi

# An unpacked archive can give its folders any mode, 000 included: make
# them ours again before they are removed.
remove_temporaries() {
    chmod -R u+rwX "$scratch" ${room:+"$room"} 2>/dev/null
    rm -rf "$scratch" ${room:+"$room"}
}

if [ -z "${UPLOAD_CHECK_TIMED:-}" ]; then
    # The temporary folders are made here and removed here, outside the
    # time-out, so that they go however the check ends. As root, the tools
    # get a folder only nobody can use.
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/upload-check.XXXXXX") || exit $ERROR
    room=
    if [ "$(id -u)" = 0 ]; then
        room=$(mktemp -d /tmp/upload-check-tools.XXXXXX) || { remove_temporaries; exit $ERROR; }
    fi
    # timeout makes the check a process group of its own and signals the
    # whole group; the tools' own time-outs keep them in it.
    UPLOAD_CHECK_TIMED=1 UPLOAD_CHECK_SCRATCH=$scratch UPLOAD_CHECK_ROOM=$room \
        timeout -k 10 "$CHECK_SECONDS" sh "$0" "$@" &
    check=$!
    # A signal to this script ends the check as the time-out does: sh runs
    # a trap as soon as it comes while it waits, not after the check ends.
    trap 'kill -TERM $check 2>/dev/null' HUP INT TERM
    wait $check
    status=$?
    while kill -0 $check 2>/dev/null; do
        wait $check
        status=$?
    done
    trap - HUP INT TERM
    remove_temporaries
    case $status in
        0|1|2) exit $status ;;
        124|137) echo "$program: the check took more than $CHECK_SECONDS s" >&2 ;;
        *) echo "$program: the check ended with status $status" >&2 ;;
    esac
    exit $ERROR
fi

given=$1 list=$2 description=${3:-}
scratch=${UPLOAD_CHECK_SCRATCH:-} room=${UPLOAD_CHECK_ROOM:-}
if [ -z "$scratch" ]; then
    # Run on its own, untimed: its folders are its own to remove.
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/upload-check.XXXXXX") || exit $ERROR
    [ "$(id -u)" != 0 ] || room=$(mktemp -d /tmp/upload-check-tools.XXXXXX) || exit $ERROR
    trap remove_temporaries EXIT
fi
trap 'exit $ERROR' INT TERM
if [ -d "$given" ]; then
    kind=folder
elif [ ! -f "$given" ]; then
    echo "$program: no such archive or folder: $given" >&2
    exit $ERROR
fi
mkdir "$scratch/upload" "$scratch/work" || exit $ERROR
: >"$scratch/errors"

# gavrel is given the upload as the board named it, so that it names it so.
case $given in
    -*) upload=./$given ;;
    *) upload=$given ;;
esac
case $given in
    /*) archive=$given ;;
    *) archive=$PWD/$given ;;
esac
# What the tools read and where they unpack. As root, they run as nobody
# in a folder only nobody can use, with a copy of the upload.
tool_archive=$archive unpacked=$scratch/upload
if [ "$(id -u)" = 0 ]; then
    [ -n "$room" ] || exit $ERROR
    tool_archive=$room/upload.bin unpacked=$room/upload  # an extension, or arj adds one
    if [ "${kind:-}" != folder ]; then
        { cp "$archive" "$tool_archive" && mkdir "$unpacked" && chown -R nobody:nogroup "$room"; } || exit $ERROR
    fi
    drop="setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs"
    isolate="unshare --net"
elif unshare -r -n true 2>/dev/null; then
    drop="" isolate="unshare -r -n"
else
    drop="" isolate=""
fi

# Names the upload as it was given where gavrel or a tool named its copy,
# the folder it was unpacked into or its whole path.
as_given() {
    AS_GIVEN=$given COPY=$tool_archive FOLDER=$unpacked WHOLE=$archive awk '
        function swap(line, from,    at, out) {
            if (from == "") return line
            out = ""
            while ((at = index(line, from)) > 0) {
                out = out substr(line, 1, at - 1) ENVIRON["AS_GIVEN"]
                line = substr(line, at + length(from))
            }
            return out line
        }
        {
            line = swap($0, ENVIRON["COPY"])
            line = swap(line, ENVIRON["FOLDER"])
            if (ENVIRON["WHOLE"] != ENVIRON["AS_GIVEN"]) line = swap(line, ENVIRON["WHOLE"])
            print line
        }'
}

# Runs a tool that reads the upload, within its bounds.
bounded() {
    # shellcheck disable=SC2086 # each is a command and its options, or nothing
    timeout --foreground -k 5 "$TOOL_SECONDS" $isolate $drop prlimit --as="$TOOL_MEMORY" --core=0 -- "$@"
}

# The first bytes of a file (or of standard input), as hex digits.
hex_head() {
    od -A n -t x1 -N "$1" ${2:+"$2"} | tr -d ' \n'
}

# The kind of what comes compressed, from the first block on standard input.
inner_kind() {
    head=$(od -A n -t x1 -v -N 512 | tr -d ' \n')
    case $head in
        303730373031*|303730373032*|303730373037*|c771*|71c7*) echo cpio ;;
        *) [ "$(printf %s "$head" | cut -c 515-524)" = 7573746172 ] && echo tar || echo other ;;
    esac
}

# The kind of archive, by its content.
kind_of() {
    case $(hex_head 8 "$1") in
        60ea*) echo arj ;;
        5a4f4f20*) echo zoo ;;
        1a0[1-9]*|1a1[0-9a-f]*) echo arc ;;
        ????2d6c68??2d*|????2d6c7a??2d*) echo lzh ;;
        504b0304*|504b0506*|504b3030*|504b0708*) echo zip ;;
        377abcaf271c*) echo 7z ;;
        526172211a07*|52457e5e*) echo rar ;;
        4d534346*) echo cab ;;
        213c617263683e0a*) echo ar ;;
        1f8b*|1f9d*) echo gz ;;
        425a68*) echo bz2 ;;
        fd377a585a00*) echo xz ;;
        4c5a4950*) echo lz ;;
        28b52ffd*) echo zst ;;
        04224d18*) echo lz4 ;;
        5d0000*) echo lzma ;;
        303730373031*|303730373032*|303730373037*|c771*|71c7*) echo cpio ;;
        4d5a*)
            # A program: a self-extractor carries its archive after it.
            if bounded unzip -l "$tool_archive" >/dev/null 2>&1; then echo zip
            elif [ -n "$(rar_offset "$1")" ]; then echo rar
            elif bounded arj l -y "$tool_archive" </dev/null >/dev/null 2>&1; then echo arj
            else echo other; fi ;;
        *)
            if [ "$(od -A n -t x1 -j 257 -N 5 "$1" | tr -d ' \n')" = 7573746172 ]; then echo tar
            elif [ "$(od -A n -t x1 -j 32769 -N 5 "$1" | tr -d ' \n')" = 4344303031 ]; then echo iso
            else echo other; fi ;;
    esac
}

# Where the RAR signature starts, searched in the first MiB.
rar_offset() {
    od -A n -t x1 -v -N 1048576 "$1" | awk '
        { for (i = 1; i <= NF; i++) {
              w = w $i; n++
              if (length(w) > 12) w = substr(w, 3)
              if (w == "526172211a07" || (n == 4 && w == "52457e5e")) { print n - length(w) / 2; exit }
          } }'
}

# The compressor's program, given -t to test or -dc to decompress.
compressor() {
    case $kind in
        gz) echo gzip ;;
        bz2) echo bzip2 ;;
        xz) echo xz ;;
        lzma) echo "xz --format=lzma" ;;
        lz) echo "xz --format=lzip" ;;
        zst) echo "zstd -q" ;;
        lz4) echo "lz4 -q" ;;
    esac
}

# The archive as a stream, decompressed.
stream() {
    case $kind in
        tar|cpio) cat "$archive" ;;
        *) bounded $(compressor) -dc <"$archive" ;;
    esac
}

# Nothing but zero bytes may follow the end of a tar or cpio stream: a
# reader that stops at the end would never see what comes after it.
ends_clean() {
    rest=$(stream | tail -c +$(($1 * 512 + 1)) | tr -d '\000' | wc -c)
    [ "$rest" -eq 0 ] || { echo "more than zeros past the end the archive's tool found"; return 1; }
}

# Tests the archive whole with its format's own tool; says why not.
test_whole() {
    case $kind in
        zip)
            bounded unzip -tqq "$tool_archive" </dev/null >"$scratch/out" 2>&1
            rc=$?
            cat "$scratch/out"
            # A self-extractor's program before the zip is only a warning.
            [ $rc -eq 0 ] || { [ $rc -eq 1 ] && [ "$(hex_head 2 "$archive")" = 4d5a ] \
                && ! grep -v -e 'extra bytes at beginning or within zipfile' \
                     -e '(attempting to process anyway)' "$scratch/out" >/dev/null; } ;;
        7z|cab|iso|ar)
            # 7z also exits 0 on warnings such as data after the end.
            bounded 7z t -bd -p- "$tool_archive" </dev/null >"$scratch/out" 2>&1
            rc=$?
            grep -i -e '^warnings:' -e '^error' -e 'with warnings' "$scratch/out"
            [ $rc -eq 0 ] && ! grep -i -e '^warnings:' -e '^error' -e 'with warnings' "$scratch/out" >/dev/null ;;
        rar|lzh|zoo)
            # lha and lhasa pass an LZH cut short; unar's lsar does not.
            bounded lsar -t "$tool_archive" </dev/null ;;
        arj) bounded arj t -y "$tool_archive" </dev/null ;;
        arc) bounded nomarch -t "$tool_archive" ;;
        gz|bz2|xz|lzma|lz|zst|lz4)
            # Silent, so that bzip2's "trailing garbage ignored" fails too.
            bounded $(compressor) -t <"$archive" >"$scratch/out" 2>&1
            rc=$?
            cat "$scratch/out"
            [ $rc -eq 0 ] && [ ! -s "$scratch/out" ] || return 1
            inner=$(stream | inner_kind)
            test_stream "$inner" ;;
        tar|cpio) test_stream "$kind" ;;
        *) echo "no archive of a kind this script can test"; return 1 ;;
    esac
}

test_stream() {
    case $1 in
        tar)
            stream | bounded tar -tR -f - >"$scratch/out" || return 1
            # tar -R numbers the end-of-archive block on its last line.
            end=$(tail -n 1 "$scratch/out" | sed -n 's/^block \([0-9]*\): \*\* .* \*\*$/\1/p')
            [ -n "$end" ] && ends_clean "$end" ;;
        cpio)
            stream | bounded cpio -it >/dev/null 2>"$scratch/out" \
                || { cat "$scratch/out"; return 1; }
            end=$(sed -n 's/^\([0-9]*\) blocks*$/\1/p' "$scratch/out")
            [ -n "$end" ] && ends_clean "$end" ;;
        *) echo "compressed, but no tar or cpio inside"; return 1 ;;
    esac
}

# An archive gavrel could not read but its own tool tested whole is
# unpacked only when its headers show a kind libarchive is known not to
# read: never for an archive that is merely damaged.
unreadable_kind() {
    case $kind in
        lzh)
            # Name bytes of 0x80 and above, as jlha writes Latin-1 names,
            # which libarchive's LZH reader rejects; 0xff only separates.
            bounded lsar -j "$tool_archive" </dev/null | grep -E '"LHA[A-Za-z]*(Name|Directory)Data"' \
                | grep -E '\\u00([89a-eA-E][0-9a-fA-F]|[fF][0-9a-eA-E])' >/dev/null ;;
        rar) old_rar ;;
        # Members in methods gavrel lacks: their names are matched, an
        # archive in them can't be told.
        arj|arc|zoo) return 0 ;;
        *) return 1 ;;
    esac
}

# The RAR kinds libarchive can't read: old self-extractors, RAR 1.4,
# solid or commented archives, and RAR 1.5 to 2.x with their old blocks.
old_rar() {
    [ "$(rar_offset "$archive")" = 0 ] || return 0
    case $(hex_head 8 "$archive") in
        52457e5e*) return 0 ;;
        526172211a070100) return 1 ;;
    esac
    # The main header follows the 7-byte signature: CRC, type, flags, size.
    # shellcheck disable=SC2046 # one argument a byte
    set -- $(od -A n -t u1 -j 7 -N 7 "$archive")
    [ $# -eq 7 ] && [ "$3" -eq 115 ] || return 1
    [ $(($4 & 10)) -eq 0 ] || return 0
    # shellcheck disable=SC2046
    set -- $(od -A n -t u1 -j $((7 + $6 + $7 * 256)) -N 25 "$archive")
    [ $# -ge 3 ] || return 1
    case $3 in
        117|118|119) return 0 ;;
        116) [ $# -eq 25 ] && { [ "${25}" -lt 29 ] || [ $(($4 & 24)) -ne 0 ]; } ;;
        *) return 1 ;;
    esac
}

# Unpacks into the private folder; each tool keeps members inside it.
unpack() {
    case $kind in
        arj) (cd "$unpacked" && bounded arj x -y "$tool_archive" "$unpacked/" >/dev/null) ;;
        arc) (cd "$unpacked" && bounded nomarch "$tool_archive" >/dev/null) ;;
        # The tool that tested it whole unpacks it; inner archives stay
        # whole for gavrel to read.
        lzh|rar|zoo) (cd "$unpacked" && bounded unar -q -f -D -nr -o "$unpacked" "$tool_archive" </dev/null) ;;
    esac
}

scan() {
    "$GAVREL" "$1" "$list" "$scratch/work" >/dev/null 2>"$scratch/errors"
}

unpack_and_scan() {
    if unpack >"$scratch/unpacked" 2>&1; then
        scan "$unpacked"
    else
        cat "$scratch/unpacked" >>"$scratch/errors"
        echo "$program: can't unpack $given" >>"$scratch/errors"
        return 2
    fi
}

if [ "${kind:-}" = folder ]; then
    # The board's own unpacker read it whole.
    whole=yes
    scan "$upload"
    status=$?
else
    kind=$(kind_of "$archive")
    whole=yes
    test_whole >"$scratch/test" 2>&1 </dev/null || whole=no
    scan "$upload"
    status=$?
    if [ $status -eq 2 ] && [ $whole = yes ] && [ ! -f "$scratch/work/Message.dat" ] && unreadable_kind; then
        unpack_and_scan
        status=$?
    fi
fi

if [ -n "$description" ]; then
    for name in FILE_ID.DIZ DESC.SDI; do
        if [ -f "$scratch/work/$name" ]; then
            cp "$scratch/work/$name" "$description" || exit $ERROR
            break
        fi
    done
fi

# gavrel's reasons and warnings are passed on, whatever the outcome.
as_given <"$scratch/errors" >&2
if [ $whole = no ]; then
    tail -n 5 "$scratch/test" | as_given >&2
    echo "$program: $given ($kind) failed its own integrity test" >&2
fi
# Status 1 leaves an empty report behind; any other report names suspects,
# even when the scan could not be finished.
if [ $status -eq 1 ]; then
    echo "$program: can't open the list $list" >&2
    exit $ERROR
fi
if [ -f "$scratch/work/Message.dat" ]; then
    cat "$scratch/work/Message.dat"
    exit $REJECT
fi
if [ $whole = no ] || [ $status -ne 0 ]; then
    echo "$program: $given could not be checked whole" >&2
    exit $ERROR
fi
exit $ACCEPT
