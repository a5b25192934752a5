#!/bin/sh
# upload-check.sh: checks an uploaded archive with gavrel, for a board's
# upload hook on Linux.
#
#   upload-check.sh ARCHIVE LIST [DESCRIPTION]
#
# Unpacks ARCHIVE (.zip, .tar, .tar.gz, .tgz, .tar.bz2, .tar.xz) into a
# fresh temporary folder, scans it against the suspect names in LIST, and
# exits 0 to accept the upload, 1 to reject it (suspect files; the report
# goes to standard output) or 2 when it could not be checked. When the
# upload carries a FILE_ID.DIZ (else a DESC.SDI), it is copied to
# DESCRIPTION.
set -u

ACCEPT=0 REJECT=1 ERROR=2
GAVREL=${GAVREL:-gavrel}

if [ $# -lt 2 ]; then
    echo "usage: upload-check.sh ARCHIVE LIST [DESCRIPTION]" >&2
    exit $ERROR
fi
archive=$1 list=$2 description=${3:-}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/upload-check.XXXXXX") || exit $ERROR
# An archive can give its folders any mode, 000 included: make them ours
# again before they are removed.
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
trap 'exit $ERROR' INT TERM
mkdir "$scratch/upload" "$scratch/work" || exit $ERROR

# Both tools keep members inside the folder: unzip drops leading "/" and
# "../", GNU tar refuses members that climb out of it.
case $archive in
    *.zip|*.ZIP) unzip -qq -o "$archive" -d "$scratch/upload" </dev/null ;;
    *.tar|*.tar.gz|*.tgz|*.tar.bz2|*.tar.xz)
        tar -xf "$archive" -C "$scratch/upload" --no-same-owner --no-same-permissions ;;
    *) echo "upload-check.sh: unknown kind of archive: $archive" >&2; exit $ERROR ;;
esac || { echo "upload-check.sh: can't unpack $archive" >&2; exit $ERROR; }

"$GAVREL" "$scratch/upload" "$list" "$scratch/work" >/dev/null
status=$?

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
    echo "upload-check.sh: $archive could not be checked whole" >&2
    exit $ERROR
fi
exit $ACCEPT
