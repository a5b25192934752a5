#!/usr/bin/env python3
"""One verdict for a file wherever it stands. For every format a reader
or an extractor reads, an archive holding EVIL.EXE is stored under the
plain name NOTES.DAT and scanned as the upload itself, inside a zip,
inside a tar.gz and in an upload folder: each time it is reported, or the
run ends with status 2 and a reason naming it and its format. Formats no
reader of this build reads, readers stopped by a bound or a method, and
encrypted members are status 2 with their reason; random bytes after a
compressed stream's mark and cut archive headers are plain files.
Prints one line a case and "N passed, N failed".

  run_formats.py PROGRAM [--only NAME]

Each archive is made here with the format's own tool (zip, 7z, tar, gzip,
bzip2, xz, lzma, lzip, zstd, lz4, lzop, compress, cpio, ar, jlha, arj, arc,
gcab, xorriso, uuencode, mksquashfs, mkfs.fat and mcopy), or for formats
no Debian tool writes, by a few bytes of their headers."""

import os
import random
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.processes import sh  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.uploads import SHARED, Case, Check, found, main  # noqa: E402

WORDS = "EVIL B D"
RAR = os.path.join(HERE, "rar.py")
ZOO_WRITER = os.path.join(HERE, "zoo.py")
EVIL = b"MZ" + bytes(range(256)) * 4  # a program's first bytes, then some that don't pack to nothing


def stub(size):
    """A program of `size` bytes, as a self-extractor starts."""
    return b"MZ" + bytes(size - 2)


def with_prefix(prefix, command, made="out"):
    """The archive `command` makes as `made`, after `prefix`."""
    return lambda scratch: prefixed(scratch, prefix, command, made)


def prefixed(scratch, prefix, command, made):
    sh(command, scratch)
    with open(os.path.join(scratch, made), "rb") as f:
        data = f.read()
    with open(os.path.join(scratch, "out"), "wb") as f:
        f.write(prefix + data)


def fat_image(scratch):
    sh("mkfs.fat -C -n DISK out 1440 >/dev/null && mcopy -i out EVIL.EXE ::EVIL.EXE", scratch)


def odd_cab(scratch):
    sh("gcab -c out EVIL.EXE", scratch)
    with open(os.path.join(scratch, "out"), "r+b") as f:
        f.seek(4)
        f.write(b"\x01\0\0\0")


def xz_dictionary(scratch):
    # One byte of the block header asks for a 1 GiB dictionary; its CRC is
    # made right, so xz -t still passes.
    sh("tar -cf t.tar EVIL.EXE && xz -c t.tar > out", scratch)
    path = os.path.join(scratch, "out")
    with open(path, "rb") as f:
        data = bytearray(f.read())
    header = 12
    size = (data[header] + 1) * 4
    at = data.index(b"\x21\x01", header + 2, header + size)
    data[at + 2] = 36  # 2^(36/2 + 12) bytes
    data[header + size - 4:header + size] = struct.pack("<I", zlib.crc32(bytes(data[header:header + size - 4])))
    with open(path, "wb") as f:
        f.write(bytes(data))
    sh("xz -t out -F xz --memlimit=0 || true", scratch)


def shared_copy(name):
    def copy(scratch):
        shutil.copy(os.path.join(SHARED, name), os.path.join(scratch, "out"))
    return copy


def raw(data):
    def write(scratch):
        with open(os.path.join(scratch, "out"), "wb") as f:
            f.write(data)
    return write


# Formats no Debian tool writes: their headers, holding EVIL.EXE.
HA = b"HA" + struct.pack("<H", 1) + b"\x20" + struct.pack("<II", len(EVIL), len(EVIL)) + bytes(8) + b"\0EVIL.EXE\0" \
     + bytes(8) + EVIL
ACE = struct.pack("<HH", 0, 31) + b"\x00\x00\x00" + b"**ACE**" + bytes(21) + b"EVIL.EXE" + bytes(32)
SQZ = b"HLSQZ1" + bytes(2) + b"EVIL.EXE" + bytes(40)


def arj_header(size):
    """An ARJ main header of `size` bytes with its CRC-32: arj takes at most 2,600."""
    body = bytes([size & 0xFF]) + bytes(29) + b"EVIL.EXE\0\0"
    body += bytes(size - len(body))
    return b"\x60\xea" + struct.pack("<H", size) + body + struct.pack("<I", zlib.crc32(body)) + bytes(2)

# Each row: a name, what makes `out` from EVIL.EXE in the scratch folder,
# and the format's name in the reason, or None when it is read.
READ = [
    ("zip", "zip -q o.zip EVIL.EXE && mv o.zip out"),
    ("zip after text", with_prefix(b"Welcome to the board!\r\n" * 20, "zip -q z.zip EVIL.EXE", "z.zip")),
    ("zip after a program", with_prefix(stub(30000), "zip -q z.zip EVIL.EXE", "z.zip")),
    ("7z", "7z a -bd o.7z EVIL.EXE >/dev/null && mv o.7z out"),
    ("7z after a program of 200 KB", with_prefix(stub(200000), "7z a -bd o.7z EVIL.EXE >/dev/null", "o.7z")),
    ("ustar tar", "tar --format=ustar -cf out EVIL.EXE"),
    ("V7 tar", "tar --format=v7 -cf out EVIL.EXE"),
    ("pax tar", "tar --format=pax -cf out EVIL.EXE"),
    ("tar.gz", "tar -czf out EVIL.EXE"),
    ("tar.bz2", "tar -cjf out EVIL.EXE"),
    ("tar.xz", "tar -cJf out EVIL.EXE"),
    ("tar.lzma", "tar -cf - EVIL.EXE | lzma -c > out"),
    ("tar.lz", "tar -cf - EVIL.EXE | lzip -c > out"),
    ("tar.zst", "tar -cf - EVIL.EXE | zstd -q -c > out"),
    ("tar.zst after a skippable frame",
     with_prefix(struct.pack("<II", 0x184D2A50, 4) + b"skip", "tar -cf - EVIL.EXE | zstd -q -c > z", "z")),
    ("tar.lz4", "tar -cf - EVIL.EXE | lz4 -q -c > out"),
    ("tar in a legacy lz4 frame", "tar -cf - EVIL.EXE | lz4 -q -l -c > out"),
    ("tar.Z", "tar -cf - EVIL.EXE | compress -c > out"),
    ("cpio odc", "echo EVIL.EXE | cpio -o -H odc --quiet > out"),
    ("cpio newc", "echo EVIL.EXE | cpio -o -H newc --quiet > out"),
    ("cpio bin", "echo EVIL.EXE | cpio -o -H bin --quiet > out"),
    ("ar", "ar rc out EVIL.EXE"),
    ("ISO 9660", "mkdir -p i && cp EVIL.EXE i && xorriso -as mkisofs -quiet -o out i 2>/dev/null"),
    ("ISO 9660 with a partition table",
     "mkdir -p i && cp EVIL.EXE i && xorriso -as mkisofs -quiet --protective-msdos-label -o out i 2>/dev/null"),
    ("CAB", "gcab -c out EVIL.EXE"),
    ("LZH", "jlha a out.lzh EVIL.EXE >/dev/null && mv out.lzh out"),
    ("LZH after a program", with_prefix(stub(2000), "jlha a o.lzh EVIL.EXE >/dev/null", "o.lzh")),
    ("RAR", f"python3 {RAR} out EVIL.EXE"),
    ("RAR 5", f"python3 {RAR} --v5 out EVIL.EXE"),
    ("ARJ", "arj a o.arj EVIL.EXE >/dev/null && mv o.arj out"),
    ("ARJ after a program", with_prefix(stub(20000), "arj a o.arj EVIL.EXE >/dev/null", "o.arj")),
    ("ARC", "arc a o.arc EVIL.EXE >/dev/null && mv o.arc out"),
    ("ZOO", f"python3 {ZOO_WRITER} out EVIL.EXE"),
]
UNREAD = [
    ("ARC after a program", with_prefix(stub(3000), "arc a o.arc EVIL.EXE >/dev/null", "o.arc"), "ARC"),
    ("ARJ after text", with_prefix(b"Call our board!\r\n" * 10, "arj a o.arj EVIL.EXE >/dev/null", "o.arj"), "ARJ"),
    ("LZH after text", with_prefix(b"Call our board!\r\n" * 10, "jlha a o.lzh EVIL.EXE >/dev/null", "o.lzh"), "LHA"),
    ("7z after a program of 70 KB", with_prefix(stub(70000), "7z a -bd o.7z EVIL.EXE >/dev/null", "o.7z"), "7z"),
    ("tar.lzo", "tar -cf - EVIL.EXE | lzop -c > out", "lzop"),
    ("uuencoded", "uuencode EVIL.EXE EVIL.EXE > out", "uuencoded"),
    ("uuencoded after text", "(echo 'Here it is:'; uuencode EVIL.EXE EVIL.EXE) > out", "uuencoded"),
    ("squashfs", "mkdir -p s && cp EVIL.EXE s && mksquashfs s out -quiet -no-progress >/dev/null", "squashfs"),
    ("FAT image", fat_image, "FAT"),
    ("CAB with a reserved field set", odd_cab, "CAB"),
    ("gzip keeping its file's name", "gzip -c EVIL.EXE > out", "gzip"),
    ("HA", raw(HA), "HA"),
    ("ACE", raw(ACE), "ACE"),
    ("SQZ", raw(SQZ), "SQZ"),
    ("ARJ with the longest main header", raw(arj_header(2600)), "ARJ"),
]
# Readers stopped for a reason of this build's.
STOPPED = [
    ("tar.xz asking for a 1 GiB dictionary", xz_dictionary, "memory", ()),
    ("gzip inside gzip past the reader's depth",
     shared_copy("libarchive__libarchive_test__test_read_filter_gzip_recursive.gz"), ("allocate", "out of memory"),
     ("libarchive__libarchive_test__test_read_filter_gzip_recursive.gz",)),
]


def one_format(make):
    def build(upload, scratch):
        make_tree(scratch, {"EVIL.EXE": EVIL})
        if callable(make):
            make(scratch)
        else:
            sh(make, scratch)
        shutil.copy(os.path.join(scratch, "out"), os.path.join(upload, "NOTES.DAT"))
    return build


def member_kept_from_reading(zip_options):
    """A zip whose member NOTES.DAT, a zip holding EVIL.EXE, can't be read."""
    def build(upload, scratch):
        make_tree(scratch, {"EVIL.EXE": EVIL})
        sh(f"zip -q NOTES.DAT EVIL.EXE && 7z a -bd -tzip {zip_options} {upload}/TOOLS.PAK NOTES.DAT >/dev/null", scratch)
    return build


def random_after_marks(upload, scratch):
    marks = [b"\x1f\x8b", b"\x1f\x8b\x08\x00", b"\x1f\x8b\x08\x08", b"\x1f\x9d", b"\x1f\xa0", b"BZh", b"BZh9",
             b"\xfd7zXZ\x00", b"\x28\xb5\x2f\xfd", b"\x04\x22\x4d\x18", b"\x02\x21\x4c\x18", b"\x5d\x00\x00",
             b"\x5d\x00\x00\x80\x00", b"LZIP", b"\x89LZO\x00\r\n\x1a\n", b"PK\x03\x04", b"7z\xbc\xaf\x27\x1c",
             b"Rar!\x1a\x07\x00", b"MSCF\0\0\0\0", b"!<arch>\n", b"070707", b"070701", b"\xc7\x71", b"MZ", b"\x7fELF",
             b"\x60\xea", b"ZOO ", b"xar!"]
    chance = random.Random(29)
    files = {}
    for i, mark in enumerate(marks):
        for size in (100, 3000, 8192):
            files[f"R{i:02d}_{size}.BIN"] = mark + bytes(chance.randrange(256) for _ in range(size - len(mark)))
    make_tree(upload, files)


def random_tree(upload, scratch):
    # About one file in 20,000 starts with a 2-byte mark by chance.
    chance = random.Random(2029)
    for d in range(100):
        folder = os.path.join(upload, f"D{d:02d}")
        os.makedirs(folder)
        for i in range(1000):
            with open(os.path.join(folder, f"F{i:03d}.BIN"), "wb") as f:
                f.write(chance.randbytes(chance.randrange(100, 8193)))


def cut_headers(upload, scratch):
    make_tree(scratch, {"EVIL.EXE": EVIL})
    makers = {"ZIP": "zip -q o.zip EVIL.EXE && mv o.zip out", "7Z": "7z a -bd o.7z EVIL.EXE >/dev/null && mv o.7z out",
              "TAR": "tar -cf out EVIL.EXE", "TGZ": "tar -czf out EVIL.EXE", "CPI": "echo EVIL.EXE | cpio -o --quiet > out",
              "LZH": "jlha a o.lzh EVIL.EXE >/dev/null && mv o.lzh out", "CAB": "gcab -c out EVIL.EXE",
              "RAR": f"python3 {RAR} out EVIL.EXE", "AR": "ar rc out EVIL.EXE",
              "ARJ": "arj a o.arj EVIL.EXE >/dev/null && mv o.arj out"}
    files = {}
    for kind, make in makers.items():
        sh(f"rm -f out && {make}", scratch)
        with open(os.path.join(scratch, "out"), "rb") as f:
            data = f.read()
        # Cut inside the first member's header, before its name ends.
        cut = {"TAR": 100, "TGZ": 8, "CPI": 20, "AR": 20}.get(kind, 12)
        files[f"CUT.{kind}"] = data[:cut]
    files["LONG.ARJ"] = arj_header(2601)  # one byte past what arj reads
    make_tree(upload, files)


EVIL_FOUND = found("EVIL", "EVIL.EXE")
CASES = [Case(f"{name}: reported as the upload, in a zip, in a tar.gz and in a folder", one_format(make),
              [Check("NOTES.DAT", [EVIL_FOUND])], alone=True, tarred=True) for name, make in READ]
CASES += [Case(f"{name}: status 2 naming it, as the upload, in a zip, in a tar.gz and in a folder", one_format(make),
               [Check("NOTES.DAT", named=True, status=(2,), reason=reason)], alone=True, tarred=True)
          for name, make, reason in UNREAD]
# A build whose allocator is not bounded (the sanitizers') may read it whole.
CASES += [Case(f"{name}: status 2 with the reason, wherever it stands, or read whole", one_format(make),
               [Check("NOTES.DAT", [EVIL_FOUND], or_named=True, status=(0, 2), reason=reason)], alone=True,
               tarred=True, needs=needs)
          for name, make, reason, needs in STOPPED]
CASES += [
    Case("a Deflate64 member under a plain name is never taken for plain", member_kept_from_reading("-mm=Deflate64"),
         [Check("TOOLS.PAK", named=True, names=["NOTES.DAT"], status=(2,), reason="decompress")], alone=True,
         tarred=True),
    Case("an encrypted member under a plain name is never taken for plain", member_kept_from_reading("-pX"),
         [Check("TOOLS.PAK", named=True, names=["NOTES.DAT"], status=(2,), reason="encrypted")], alone=True,
         tarred=True),
    Case("random bytes after each archive's or stream's mark are plain files", random_after_marks,
         [Check(None, [])], tarred=True),
    Case("an ISO 9660 image libarchive lists nothing of: the image's own directories are read, status 2", None,
         [Check("ISO3", [found("B", "B"), found("D", "D")], named=True, names=["iso_3"], status=(2,),
                reason="libarchive lists 0")],
         shared="libarchive__libarchive_test__test_read_format_iso_3.iso.Z"),
    Case("a tree of 100,000 files of random bytes is clean", random_tree, [Check(None, [])], zipped=False),
    Case("archive headers cut short, or longer than their format allows, are plain files", cut_headers, [Check(None, [])], tarred=True),
]

if __name__ == "__main__":
    sys.exit(main(CASES, WORDS))
