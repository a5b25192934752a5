#!/bin/sh
# upload-check.sh: checks an uploaded archive with gavrel, for a board's
# upload hook on Linux.
#
#   upload-check.sh ARCHIVE LIST [DESCRIPTION]
#
# gavrel reads the archive in place, never writing a member to disk: zip,
# 7z, RAR, LHA/LZH, CAB, tar (compressed or not), ISO 9660, cpio and ar,
# told by their content. ARJ and ARC, which gavrel can't read, and an LZH
# variant it rejects are unpacked into a fresh private folder first, with
# Debian's arj, nomarch and lhasa. The script scans against the suspect
# names in LIST and exits 0 to accept the upload, 1 to reject it (suspect
# files; the report goes to standard output) or 2 when it could not be
# checked. When the upload carries a FILE_ID.DIZ (else a DESC.SDI), it is
# copied to DESCRIPTION. The GAVREL variable names the program to run
# (default: gavrel on the PATH).
set -u

ACCEPT=0 REJECT=1 ERROR=2
GAVREL=${GAVREL:-gavrel}

if [ $# -lt 2 ]; then
    echo "usage: upload-check.sh ARCHIVE LIST [DESCRIPTION]" >&2
    exit $ERROR
fi
archive=$1 list=$2 description=${3:-}
if [ ! -f "$archive" ]; then
    echo "upload-check.sh: no such archive: $archive" >&2
    exit $ERROR
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/upload-check.XXXXXX") || exit $ERROR
# An unpacked archive can give its folders any mode, 000 included: make
# them ours again before they are removed.
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit $ERROR' INT TERM
mkdir "$scratch/upload" "$scratch/work" || exit $ERROR

# The kind of archive, by its first bytes.
kind_of() {
    head=$(od -A n -t x1 -N 7 "$1" | tr -d ' \n')
    case $head in
        60ea*) echo arj ;;
        1a0[1-9]*|1a1[0-9a-f]*) echo arc ;;
        ????2d6c68??2d*|????2d6c7a??2d*) echo lzh ;;
        *) echo other ;;
    esac
}

# Unpacks into the private folder; each tool keeps members inside it.
unpack() {
    case $1 in
        arj) arj x -y "$archive" "$scratch/upload/" >/dev/null ;;
        arc) (cd "$scratch/upload" && nomarch "$archive" >/dev/null) ;;
        lzh) lhasa "xqw=$scratch/upload" "$archive" >/dev/null ;;
    esac
}

scan() {
    "$GAVREL" "$1" "$list" "$scratch/work" >/dev/null 2>"$scratch/errors"
}

case $archive in
    /*) ;;
    *) archive=$PWD/$archive ;;
esac
kind=$(kind_of "$archive")
case $kind in
    arj|arc)
        unpack "$kind" || { echo "upload-check.sh: can't unpack $archive" >&2; exit $ERROR; }
        scan "$scratch/upload" ;;
    *)
        scan "$archive" ;;
esac
status=$?
if [ $status -eq 2 ] && [ "$kind" = lzh ] && [ ! -f "$scratch/work/Message.dat" ]; then
    unpack lzh || { echo "upload-check.sh: can't unpack $archive" >&2; exit $ERROR; }
    scan "$scratch/upload"
    status=$?
fi

if [ -n "$description" ]; then
    for name in FILE_ID.DIZ DESC.SDI; do
        if [ -f "$scratch/work/$name" ]; then
            cp "$scratch/work/$name" "$description" || exit $ERROR
            break
        fi
    done
fi

# Status 1 leaves an empty report behind; any other report names suspects,
# even when the scan could not be finished.
if [ $status -eq 1 ]; then
    echo "upload-check.sh: can't open the list $list" >&2
    exit $ERROR
fi
if [ -f "$scratch/work/Message.dat" ]; then
    cat "$scratch/work/Message.dat"
    exit $REJECT
fi
if [ $status -ne 0 ]; then
    cat "$scratch/errors" >&2
    echo "upload-check.sh: $archive could not be checked whole" >&2
    exit $ERROR
fi
exit $ACCEPT
