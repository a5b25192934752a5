#!/usr/bin/env python3
"""Uploads that cost a scanner minutes or gigabytes: each must end at one
of the run's bounds with status 2 and a reason naming the archive, with
what was found before the bound reported. Prints one line a case and
"N passed, N failed, N skipped".

  run_bounds.py PROGRAM [--only NAME]

The tools: 7z (p7zip-full), prlimit. Archives from other projects' tests
are read from ../shared/archives beside the project; a case needing a
missing one is skipped and says so."""

import bz2
import gzip
import lzma
import os
import shutil
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.processes import sh  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.uploads import SHARED, Case, Check, found, main, shown  # noqa: E402

WORDS = "HACKER KEYGEN CRACK"
HACKER = found("HACKER", "HACKER.EXE")
DECOMPRESSED = "more than 1 GiB decompressed"
NAMES = "more than 64 MiB of member names"


def tar_header(name, size):
    info = tarfile.TarInfo(name)
    info.size = size
    return info.tobuf(tarfile.GNU_FORMAT)  # base-256 sizes past 8 GiB


def zeros_tbz(upload, scratch):
    # 1 TiB of zeros and then a description, as bzip2 streams one after
    # another: one stream of 45 MiB of zeros is made once and repeated.
    chunk_size, size = 45 << 20, 1 << 40
    chunk = bz2.compress(bytes(chunk_size))
    with open(os.path.join(upload, "BIG.TBZ"), "wb") as f:
        f.write(bz2.compress(tar_header("HACKER.EXE", 2) + b"MZ" + bytes(510) + tar_header("ZEROS.BIN", size)))
        for _ in range(size // chunk_size):
            f.write(chunk)
        tail = tar_header("FILE_ID.DIZ", 5) + b"late\n" + bytes(507 + 1024)
        f.write(bz2.compress(bytes(size % chunk_size) + tail))


def tar_of_names(path, opener, format, count, filler):
    """HACKER.EXE, then `count` members whose names are `filler` after a
    number: the names take the room, and compress to almost nothing."""
    with opener(path, "wb") as f:
        with tarfile.open(fileobj=f, mode="w", format=format) as tar:
            tar.addfile(tarfile.TarInfo("HACKER.EXE"))
            for i in range(count):
                tar.addfile(tarfile.TarInfo(f"{i:06d}" + filler))


def long_names(upload, scratch):
    # GNU long names of a megabyte each.
    tar_of_names(os.path.join(upload, "NAMES.TXZ"), lambda p, m: lzma.open(p, m, preset=0), tarfile.GNU_FORMAT,
                 100, "A" * 999994)


def many_names(upload, scratch):
    # 20,000 members with pax names of 4 KB.
    tar_of_names(os.path.join(upload, "MANY.TGZ"), lambda p, m: gzip.open(p, m, compresslevel=1),
                 tarfile.PAX_FORMAT, 20000, "B" * 4090)


def many_inner(upload, scratch):
    # 1,100 small zips in one zip, more than the run may hold open.
    def stored(members):
        path = os.path.join(scratch, "z.zip")
        with zipfile.ZipFile(path, "w") as z:
            for name, data in members:
                z.writestr(name, data)
        with open(path, "rb") as f:
            return f.read()
    inner = [(f"IN{i:04d}.ZIP", stored([(f"F{i:04d}.TXT", b"x")])) for i in range(1099)]
    inner.append(("IN1099.ZIP", stored([("HACKER.EXE", b"MZ")])))
    with open(os.path.join(upload, "MANY.ZIP"), "wb") as f:
        f.write(stored(inner))


def solid_bomb(upload, scratch):
    # 1.5 GiB of zeros first in one solid block: going past them to the
    # members after them decompresses them all.
    make_tree(scratch, {"HACKER.EXE": b"MZ", "FILE_ID.DIZ": os.urandom(1500000)})
    with open(os.path.join(scratch, "A.BIN"), "wb") as f:
        f.truncate(3 << 29)
    sh(f"7z a -bd -ms=on -mx1 {upload}/SOLID.7Z A.BIN HACKER.EXE FILE_ID.DIZ >/dev/null", scratch)


def solid_description(upload, scratch):
    # This libarchive can't decompress a member of a solid block that
    # starts exactly 64 KiB into it.
    make_tree(scratch, {"A.BIN": os.urandom(65536), "FILE_ID.DIZ": b"desc\r\n", "HACKER.EXE": b"MZ"})
    sh(f"7z a -bd -ms=on -mqs=off {upload}/SOLID.7Z HACKER.EXE A.BIN FILE_ID.DIZ >/dev/null", scratch)


CE_LOOP = "libarchive__libarchive_test__test_read_format_iso_rockridge_ce_loop.iso.Z"


def found_then_loop(upload, scratch):
    # The folder comes first in the walk: its find is written before the
    # library gives up on the image.
    make_tree(upload, {"TOOLS/HACKER.EXE": b"MZ"})
    shutil.copy(os.path.join(SHARED, CE_LOOP), os.path.join(upload, "LOOP.ISZ"))


def shared(name, title, status=(2,), reason=None, address_space_bound=False):
    return Case(title, None, [Check(name, named=status == (2,), status=status, reason=reason)], shared=name,
                address_space_bound=address_space_bound)


CASES = [
    Case("1 TiB of zeros in a tar.bz2: the bound on decompressed bytes", zeros_tbz, [
        Check("BIG.TBZ", [HACKER], named=True, status=(2,), reason=DECOMPRESSED),
    ], alone=True, zipped=False),
    Case("the same under a processor time bound of 1 s that the caller set", zeros_tbz, [
        Check("BIG.TBZ", [HACKER], named=True, status=(2,), reason="of processor time"),
    ], alone=True, zipped=False, folder=False, limits="--cpu=1:30"),
    # Its own bound and grace would pass the caller's hard bound, where the
    # kernel kills the run: the run's bound comes early enough to end it.
    Case("the same under a hard processor time bound of 7 s that the caller set", zeros_tbz, [
        Check("BIG.TBZ", [HACKER], named=True, status=(2,), reason="of processor time"),
    ], alone=True, zipped=False, folder=False, limits="--cpu=7:7"),
    Case("a tar.xz of names of a megabyte: the bound on the bytes of names", long_names, [
        Check("NAMES.TXZ", [HACKER], named=True, status=(2,), reason=NAMES),
    ], alone=True, zipped=False),
    Case("a tar.gz of 20,000 names of 4 KB: the bound on the bytes of names", many_names, [
        Check("MANY.TGZ", [HACKER], named=True, status=(2,), reason=NAMES),
    ], alone=True, zipped=False, folder=False),
    Case("1,100 inner archives under a bound of 1,024 descriptors: each is read", many_inner, [
        Check("MANY.ZIP", [HACKER], shown("MANY.ZIP\\IN0000.ZIP\\F0000.TXT", "MANY.ZIP\\IN1099.ZIP\\HACKER.EXE")),
    ], alone=True, zipped=False, limits="--nofile=1024:1024"),
    Case("a solid 7z of zeros: what going past them decompresses counts against the bound", solid_bomb, [
        Check("SOLID.7Z", named=True, status=(2,), reason=DECOMPRESSED),
    ], alone=True, zipped=False),
    Case("a description that can't be decompressed is never silence", solid_description, [
        Check("SOLID.7Z", [HACKER], named=True, status=(2,), reason="FILE_ID.DIZ"),
    ], alone=True, zipped=False, folder=False),
    # The library's own words for an allocation that failed at the bound;
    # under AddressSanitizer, whose allocator stands in, its exit or the
    # reader ended for the memory it holds.
    shared("libarchive__libarchive_test__test_read_filter_gzip_recursive.gz",
           "a gzip that holds itself: the address space bound, status 2",
           reason=("Unable to allocate", "gave up (out of memory)", "out of memory (the run's bound"),
           address_space_bound=True),
    shared(CE_LOOP, "an ISO whose Rock Ridge records loop: the library's own out of memory is status 2",
           address_space_bound=True),
    Case("what was found before the library gave up is reported", found_then_loop, [
        Check(None, [HACKER]), Check("LOOP.ISZ", named=True, status=(2,)),
    ], zipped=False, needs=[CE_LOOP], address_space_bound=True),
    shared("libarchive__libarchive_test__test_read_format_rar_newsub_huge.rar",
           "a RAR asking for an allocation too big to make"),
    shared("libarchive__libarchive_test__test_read_format_cpio_symlink_trailer.cpio",
           "a cpio whose trailer is a link: read whole, the library's buffers never used after freeing", status=(0, 2)),
]

if __name__ == "__main__":
    sys.exit(main(CASES, WORDS))
