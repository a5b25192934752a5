#!/usr/bin/env python3
"""The archives boards carried, each read in place: LZH of every header
level and of each method jlha makes, the Amiga's and MorphOS' LZH and a
solid RAR from ../shared/archives, the first part of a multi-volume RAR,
ARJ plain and after a program's stub, ARC, and ZOO stored and packed. Each holds a listed name, and is scanned as the upload,
inside a zip and in a folder: the name is reported, the status is never
2, and the archive's FILE_ID.DIZ is copied when the archive is the upload;
then some of them damaged, which is status 2 with a reason.
Prints one line a fixture and "N passed, N failed".

  run_board_formats.py PROGRAM [--wine-prefix PREFIX] [--only NAME]

With --wine-prefix, PROGRAM is gavrel.exe, run under Wine; the Windows
build has no libunarr, and the RAR its libarchive can't read is skipped.

The tools: jlha (jlha-utils), arj, arc, zip."""

import argparse
import io
import os
import random
import re
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.processes import sh  # noqa: E402
from harness.scanning import scan  # noqa: E402
from harness.summary import Check, NotHere, Skip, add_only, chosen, run_checks  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.uploads import SHARED  # noqa: E402
from harness.wine import run_under_wine  # noqa: E402

sys.path.insert(0, HERE)
import rar  # noqa: E402
from zoo import zoo  # noqa: E402

LIST = b"HACKER\nHELLO\nGPL\nSTEST2\n"
# Long enough for each method to pack it rather than store it.
DIZ = b"".join(b"Line %d of a fine game for everyone\n" % i for i in range(60))
DIZ_COPY = DIZ.replace(b"\n", b"\r\n")
TREE = {"FILE_ID.DIZ": DIZ, "TOOLS/HACKER.EXE": b"MZ" + b"\x90" * 300}
FLAT = {"FILE_ID.DIZ": DIZ, "HACKER.EXE": b"MZ" + b"\x90" * 300}


def lzh(level, method):
    """jlha's archive of header `level` whose members are packed by `method`."""
    option = "z" if method == "-lh0-" else "o" + method[3]

    def make(source, archive):
        sh(f"jlha a{level}{option} {archive} FILE_ID.DIZ TOOLS >/dev/null", source)
        with open(archive, "rb") as f:
            head = f.read(21)
        # The fixture must be what its title says: the DIZ's header, first.
        if head[2:7] != method.encode() or head[20] != level:
            raise RuntimeError(f"jlha made {head[2:7]!r} at level {head[20]}, not {method} at level {level}")
    return make


def arj(method, stub=False):
    def make(source, archive):
        packed = archive + ".arj"
        sh(f"arj a -r -m{method} {packed} . >/dev/null", source)
        with open(packed, "rb") as f:
            data = f.read()
        os.remove(packed)
        with open(archive, "wb") as f:
            # A self-extractor's stub: an MS-DOS program's header and its code.
            f.write(b"MZ" + bytes(3000) + data if stub else data)
    return make


def arc(source, archive):
    sh(f"arc a {archive} FILE_ID.DIZ HACKER.EXE >/dev/null", source)


def arc_methods(archive):
    """The method of each member of an ARC, by its headers."""
    with open(archive, "rb") as f:
        data = f.read()
    methods, at = [], 0
    while at + 29 <= len(data) and data[at] == 0x1A and data[at + 1] != 0:
        methods.append(data[at + 1])
        at += (25 if data[at + 1] == 1 else 29) + int.from_bytes(data[at + 15:at + 19], "little")
    return methods


def book():
    """Words enough in no order that LZW's table overflows and squeezing packs them best."""
    chosen = random.Random(1)
    words = [bytes(chosen.choice(b"abcdefghij") for _ in range(chosen.randint(3, 9))) for _ in range(3000)]
    return b" ".join(chosen.choice(words) for _ in range(30000))


BOOK = book()
NOISE = bytes((i * 7919 >> (i % 5)) % 251 for i in range(60000))


def arc_of_inner_zips(source, archive):
    """Inner zips that arc squeezes (text) and crunches (bytes that repeat)."""
    sh("zip -q -0 TEXT.ZIP FILE_ID.DIZ BOOK.TXT && zip -q -0 BYTES.ZIP TOOLS/HACKER.EXE NOISE.BIN && "
       f"arc a {archive} TEXT.ZIP BYTES.ZIP FILE_ID.DIZ >/dev/null", source)
    methods = arc_methods(archive)
    if 4 not in methods or 8 not in methods:
        raise RuntimeError(f"arc packed the members in methods {methods}, not squeezed (4) and crunched (8)")


def arj_of_inner_zips(source, archive):
    """Inner zips, stored, in an ARJ of method 4: its window filled many times over."""
    sh("zip -q -0 TEXT.ZIP FILE_ID.DIZ BOOK.TXT && zip -q -0 BYTES.ZIP TOOLS/HACKER.EXE NOISE.BIN && "
       f"arj a -m4 {archive}.arj TEXT.ZIP BYTES.ZIP FILE_ID.DIZ >/dev/null && mv {archive}.arj {archive}", source)


def zoo_archive(source, archive):
    with open(archive, "wb") as f:
        f.write(zoo(sorted(TREE.items())))


def zoo_lh5(source, archive):
    """ZOO's method 2, its data as jlha packs it in -lh5-, level 0."""
    packed = {}
    for name, data in TREE.items():
        lzh = os.path.join(source, "one.lzh")
        sh(f"jlha a0o5 {lzh} {name} >/dev/null", source)
        with open(lzh, "rb") as f:
            header = f.read()
        os.remove(lzh)
        if header[2:7] != b"-lh5-":
            raise RuntimeError(f"jlha packed {name} in {header[2:7]!r}, not -lh5-")
        start = header[0] + 2
        packed[name] = header[start:start + int.from_bytes(header[7:11], "little")]
    with open(archive, "wb") as f:
        f.write(zoo([(name, data, 2, packed[name]) for name, data in sorted(TREE.items())]))


def rar_first_volume(source, archive):
    """The first part of a multi-volume RAR 4: two members whole, a third
    that goes on in the next part."""
    def member(name, data, size, flags):
        encoded = name.replace("/", "\\").encode()
        body = struct.pack("<IIBIIBBHI", len(data), size, rar.HOST_MSDOS, zlib.crc32(data), rar.DOS_TIME, 20,
                           rar.STORE, len(encoded), 0x20) + encoded
        return rar.block(rar.FILE_HEAD, rar.LONG_BLOCK | flags, body) + data
    volume, first_volume, split_after, next_volume = 0x0001, 0x0100, 0x0002, 0x0001
    out = rar.MARK + rar.block(rar.MAIN_HEAD, volume | first_volume, bytes(6))
    for name, data in sorted(TREE.items()):
        out += member(name, data, len(data), 0)
    out += member("GOES/ON.TXT", b"x" * 100, 5000, split_after)
    with open(archive, "wb") as f:
        f.write(out + rar.block(rar.END_HEAD, 0x4000 | next_volume, b""))


# title: (tool, maker of the archive from the tree, the tree, the listed
# name it holds, the archive from ../shared/archives instead)
FIXTURES = {}
for level in (0, 1, 2):
    for method in ("-lh0-", "-lh5-", "-lh6-", "-lh7-"):
        FIXTURES[f"LZH, level {level}, {method}"] = ("jlha", lzh(level, method), TREE, "HACKER.EXE", None)
FIXTURES.update({
    "LZH of LHA 1.22 on the Amiga, level 2": (None, None, None, "HELLO.TXT",
                                              "lhasa__test_archives_lha_amiga_122_level2.lzh"),
    "LZH of MorphOS LHA, level 2, -lh5-": (None, None, None, "GPL-2", "lhasa__test_archives_morphos_lha_2717_h2_lh5.lzh"),
    "RAR 3, solid": (None, None, None, "STEST2.TXT", "rarfile__test_files_rar3-solid.rar"),
    "ARJ, stored": ("arj", arj(0), TREE, "HACKER.EXE", None),
    "ARJ, method 1": ("arj", arj(1), TREE, "HACKER.EXE", None),
    "ARJ, method 3": ("arj", arj(3), TREE, "HACKER.EXE", None),
    "ARJ, method 4": ("arj", arj(4), TREE, "HACKER.EXE", None),
    "ARJ of inner zips, method 4": ("arj", arj_of_inner_zips, dict(TREE, **{"BOOK.TXT": BOOK, "NOISE.BIN": NOISE}),
                                    "HACKER.EXE", None),
    "ARJ after a program's stub": ("arj", arj(1, stub=True), TREE, "HACKER.EXE", None),
    "ARC": ("arc", arc, FLAT, "HACKER.EXE", None),
    "ARC of inner zips, squeezed and crunched": ("arc", arc_of_inner_zips,
                                                 dict(TREE, **{"BOOK.TXT": BOOK, "NOISE.BIN": NOISE}), "HACKER.EXE", None),
    "RAR 4, the first part of a multi-volume set": (None, rar_first_volume, TREE, "HACKER.EXE", None),
    "ZOO": (None, zoo_archive, TREE, "HACKER.EXE", None),
    "ZOO, -lh5- packed": ("jlha", zoo_lh5, TREE, "HACKER.EXE", None),
})


def report_line(name):
    # A base name ends at its first character of code 0x30 or lower.
    word = re.split(rb"[\x00-\x30]", name.encode())[0].decode()
    return b"List [%s] found [%s] (Gavrel-Report)\r\n" % (word.encode(), name.encode())


WINDOWS = False  # the program is gavrel.exe under Wine
# What libarchive alone, as the Windows build has it, does not read.
# A member going on in the next volume is one libarchive can't decompress:
# there it can't be told from an archive, and the run ends with status 2.
UNARR_ONLY = {"RAR 3, solid", "RAR 4, the first part of a multi-volume set"}


def fixture_check(program, tool, make, tree, listed, shared, title=None):
    if WINDOWS and title in UNARR_ONLY:
        return NotHere("the Windows build reads RAR with libarchive alone, which can't read it")
    if tool is not None and shutil.which(tool) is None:
        return Skip(f"{tool} is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        if shared is not None:
            archive = os.path.join(SHARED, shared)
            if not os.path.isfile(archive):
                return NotHere(f"{archive} is not there")
        else:
            source = os.path.join(tmp, "source")
            make_tree(source, tree)
            archive = os.path.join(tmp, "UPLOAD.BIN")  # told by content, not by name
            make(source, archive)
        folder = os.path.join(tmp, "folder")
        os.makedirs(folder)
        inner = os.path.join(folder, "INNER.BIN")
        shutil.copyfile(archive, inner)
        outer = os.path.join(tmp, "OUTER.ZIP")
        sh(f"zip -qj {outer} {inner}", tmp)
        problems = []
        copies = {"FILE_ID.DIZ": DIZ_COPY} if tree is not None and "FILE_ID.DIZ" in tree else {}
        # An inner archive's description is never the upload's.
        for title, root, wanted in (("the upload", archive, copies), ("in a zip", outer, {}),
                                    ("in a folder", folder, {})):
            run = scan(program, root, tmp, LIST, windows=WINDOWS)
            report = run.work.get("Message.dat", b"")
            if run.status != 0:
                problems.append(f"{title}: status {run.status}: {run.err[-400:]!r}")
            if report_line(listed) not in report:
                problems.append(f"{title}: {listed} not reported: {report!r}")
            descriptions = {name: data for name, data in run.work.items() if name != "Message.dat"}
            if descriptions != wanted:
                problems.append(f"{title}: copies {sorted(descriptions)}, wanted {sorted(wanted)}")
        return problems


# Damage the program's own readers must tell: each fixture spoiled, a
# status 2 with a reason naming the archive, never a clean scan.
def cut_in_half(data):
    return data[:len(data) // 2]


def zoo_looping(data):
    """The second entry's next points back at the first."""
    first = int.from_bytes(data[24:28], "little")
    second = int.from_bytes(data[first + 6:first + 10], "little")
    return data[:second + 6] + first.to_bytes(4, "little") + data[second + 10:]


def arj_bad_crc(data):
    """A byte of the second file header's name changed under its CRC."""
    at = data.index(b"TOOLS")
    return data[:at] + b"X" + data[at + 1:]


def zoo_start_before_a_zip(data):
    """ZOO's text with its tag broken, so no ZOO reader takes it, then a zip:
    read once, as what libarchive finds, never again and again as ZOO."""
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w") as z:
        z.writestr("README.TXT", b"read me\r\n")
    return data[:20] + bytes(4) + packed.getvalue()


SPOILED = {
    "LZH cut short": ("LZH, level 2, -lh5-", cut_in_half),
    "ARJ cut short": ("ARJ, method 1", cut_in_half),
    "ARJ whose header fails its CRC": ("ARJ, method 1", arj_bad_crc),
    "ARC cut short": ("ARC", cut_in_half),
    "ZOO cut short": ("ZOO", cut_in_half),
    "ZOO whose entries loop": ("ZOO", zoo_looping),
    "ZOO's start before a zip": ("ZOO", zoo_start_before_a_zip),
}


def spoiled_check(program, fixture, spoil):
    tool, make, tree, _, _ = FIXTURES[fixture]
    if tool is not None and shutil.which(tool) is None:
        return Skip(f"{tool} is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "source")
        make_tree(source, tree)
        archive = os.path.join(tmp, "UPLOAD.BIN")
        make(source, archive)
        with open(archive, "rb") as f:
            data = spoil(f.read())
        with open(archive, "wb") as f:
            f.write(data)
        run = scan(program, archive, tmp, LIST, windows=WINDOWS)
        named = [line for line in run.err.splitlines() if line.startswith(b"gavrel: ") and b"UPLOAD.BIN:" in line]
        problems = [] if run.status == 2 else [f"status {run.status}, wanted 2: {run.err[-300:]!r}"]
        return problems + ([] if named else [f"no reason naming the archive: {run.err[-300:]!r}"])


def checks_of(program):
    return ([Check(title, lambda row=row, title=title: fixture_check(program, *row, title=title))
             for title, row in FIXTURES.items()] +
            [Check(title, lambda row=row: spoiled_check(program, *row)) for title, row in SPOILED.items()])


def main():
    global WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("program", help="gavrel, or with --wine-prefix gavrel.exe")
    parser.add_argument("--wine-prefix", help="run the program, gavrel.exe, under Wine on this prefix")
    add_only(parser, "fixture")
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    if options.wine_prefix is None:
        return run_checks(chosen(parser, checks_of(program), options.only))
    WINDOWS = True
    return run_under_wine(options.wine_prefix, program,
                          lambda launch: run_checks(chosen(parser, checks_of(launch), options.only)))


if __name__ == "__main__":
    sys.exit(main())
