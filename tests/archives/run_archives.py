#!/usr/bin/env python3
"""Scans archives in place: each is made here by its format's own Debian
tool, and `gavrel ARCHIVE` must give the console, status and work folder
that `gavrel DIR` gives on the same tree unpacked, the root's path aside.
Then the hostile members. Prints one line a check and "N passed, N failed, N skipped".

  run_archives.py PROGRAM [--quick] [--descriptor-shim LIB ...] [--only NAME]

--quick leaves out the largest archives; with the shims every run also
counts the descriptors the program leaves open at its exit.

The formats' tools: zip, unzip, 7z (p7zip-full), tar with gzip, bzip2, xz
and zstd, jlha (jlha-utils), xorriso, cpio, gcab, ar; a format whose tool
is missing is skipped and said so."""

import argparse
import functools
import os
import re
import shutil
import io
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import scanning  # noqa: E402
from harness.console import scanning_lines  # noqa: E402
from harness.probes import Probes  # noqa: E402
from harness.processes import sh  # noqa: E402
from harness.summary import Check, Skip, add_only, chosen, run_checks  # noqa: E402
from harness.trees import DIR, make_tree  # noqa: E402
from harness.wine import run_under_wine  # noqa: E402

PROBES = None  # set from the command line
WINDOWS = False  # the program is gavrel.exe under Wine
# What the runs of the check under way left open: each check runs in a thread of its own.
WATCHED = threading.local()

LIST = b"HACKER\nKEYGEN\ncrack\n"
HACKER_LINE = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"

# A tree with what the DOS view must get right: long names that need short
# ones, a folder only named inside member paths, an empty folder, both
# description files, listed names in several folders.
TREE = {
    "FILE_ID.DIZ": b"A fine game\nfor everyone\n",
    "GAME.EXE": b"MZ game",
    "TOOLS/HACKER.EXE": b"MZ",
    "TOOLS/KEYGEN.COM": b"MZ",
    "Long Folder/hacker-tool.exe": b"MZ",
    "Long Folder/My Notes.txt": b"notes\n",
    "Long Folder/caf\xc3\xa9 cr\xc3\xa8me.txt": b"",  # UTF-8, stored as Unicode by some formats
    "DOCS/README.TXT": b"read me\n",
    "DOCS/DEEPER/DESC.SDI": b"described\r\n",
    "DOCS/DEEPER/crack.EXE": b"MZ",
    "EMPTY": DIR,
}
ASCII = {name: data for name, data in TREE.items() if name.isascii()}
FLAT = dict({name: data for name, data in TREE.items() if "/" not in name and data is not DIR},
            **{"HACKER.EXE": b"MZ"})


# format: (tool that must be there, command packing "." of the tree into
# {a}, command unpacking {a} into the current folder, the tree: True for
# the flat one, "ascii" for the one without names beyond ASCII)
FORMATS = {
    "zip": ("zip", "zip -qr {a} .", "unzip -qq {a}", False),
    "zip, stored": ("zip", "zip -qr -0 {a} .", "unzip -qq {a}", False),
    # A self-extracting zip: a program with the zip after it, as boards get them.
    "zip after a program": ("zip", "zip -qr {a}.zip . && cat /bin/true {a}.zip > {a} && zip -qA {a} && rm {a}.zip",
                            "unzip -qq {a}", False),
    "zip, gzipped": ("zip", "zip -qr ../z.zip . && gzip -c ../z.zip > {a} && rm ../z.zip",
                     "gunzip -c {a} > ../z.zip && unzip -qq ../z.zip && rm ../z.zip", False),
    "7z": ("7z", "7z a -bd {a} . >/dev/null", "7z x -bd {a} >/dev/null", False),
    "tar": ("tar", "tar -cf {a} .", "tar -xf {a}", False),
    "tar.gz": ("gzip", "tar -czf {a} .", "tar -xf {a}", False),
    "tar.bz2": ("bzip2", "tar -cjf {a} .", "tar -xf {a}", False),
    "tar.xz": ("xz", "tar -cJf {a} .", "tar -xf {a}", False),
    "tar.zst": ("zstd", "tar --zstd -cf {a} .", "tar -xf {a}", False),
    # jlha stores names in Latin-1, which its own unpacking writes in UTF-8:
    # the unpacked tree's short name of such a file differs.
    "lzh": ("jlha", "jlha a {a} * >/dev/null", "jlha xe {a} >/dev/null", "ascii"),
    "lzh, level 0": ("jlha", "jlha a0 {a} * >/dev/null", "jlha xe {a} >/dev/null", "ascii"),
    "lzh, level 1, -lh7-": ("jlha", "jlha a1o7 {a} * >/dev/null", "jlha xe {a} >/dev/null", "ascii"),
    "arj": ("arj", "arj a -r {a} . >/dev/null", "arj x -y {a} >/dev/null", "ascii"),
    "arj, stored": ("arj", "arj a -r -m0 {a} . >/dev/null", "arj x -y {a} >/dev/null", "ascii"),
    "arj, method 4": ("arj", "arj a -r -m4 {a} . >/dev/null", "arj x -y {a} >/dev/null", "ascii"),
    # A self-extracting ARJ: the archive after a program's stub.
    "arj after a program": ("arj", "arj a -r {a}.arj . >/dev/null && (printf MZ; head -c 3000 /dev/zero; cat {a}.arj) > {a}"
                            " && rm {a}.arj", "arj x -y {a} >/dev/null", "ascii"),
    "arc": ("arc", "arc a {a} * >/dev/null", "arc x {a} >/dev/null", True),
    # ZOO is written here from its format; unar unpacks it.
    "zoo": ("unar", "find . -type f -printf '%P\\0' | xargs -0 python3 {zoo} {a}", "unar -q -D -o . {a} >/dev/null",
            False),
    "iso": ("xorriso", "xorriso -as mkisofs -quiet -R -o {a} .",
            "xorriso -osirrox on -indev {a} -extract / . 2>/dev/null", False),
    "cpio": ("cpio", "find . -mindepth 1 | cpio -o -H newc --quiet > {a}", "cpio -idm --quiet < {a}", False),
    "cab": ("gcab", "gcab -c {a} * >/dev/null", "gcab -x {a} >/dev/null", True),
    "ar": ("ar", "ar rc {a} *", "ar x {a}", True),
    # RAR is written here from its format; 7-Zip unpacks it.
    "rar 4": ("7z", "find . -mindepth 1 -printf '%P\\0' | xargs -0 python3 {rar} {a}", "7z x -bd {a} >/dev/null",
              False),
    "rar 5": ("7z", "find . -mindepth 1 -printf '%P\\0' | xargs -0 python3 {rar} --v5 {a}", "7z x -bd {a} >/dev/null",
              False),
}
RAR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rar.py")
ZOO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zoo.py")
# Formats that store names as Unicode: gavrel.exe gives a name of letters
# below U+0100 as Latin-1 (the C runtime has no UTF-8 locale), so under
# Wine these take the tree without names beyond ASCII.
UNICODE_NAMES = {"7z", "rar 4", "rar 5"}


def scan(program, root, tmp):
    return scanning.scan(program, root, tmp, LIST, PROBES, WATCHED.leaked, windows=WINDOWS)


def watched(body):
    """Runs `body`; its problems, and what its runs left open."""
    WATCHED.leaked = []
    problems = body()
    return problems if isinstance(problems, Skip) else problems + WATCHED.leaked


def compare(in_place, unpacked):
    problems = []
    if in_place.status != unpacked.status:
        problems.append(f"status {in_place.status}, unpacked {unpacked.status}: {in_place.err!r}")
    if in_place.out != unpacked.out:
        a, b = in_place.out.split(b"\r"), unpacked.out.split(b"\r")
        diff = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        problems.append(f"console differs at line {diff}: {a[diff:diff + 2]!r} vs {b[diff:diff + 2]!r}")
    if in_place.work != unpacked.work:
        problems.append(f"work folder {in_place.work!r}, unpacked {unpacked.work!r}")
    return problems


def archive_and_unpacked(program, tmp, pack, unpack, tree):
    source = os.path.join(tmp, "source")
    make_tree(source, tree)
    archive = os.path.join(tmp, "UPLOAD.BIN")  # told by content, not by name
    sh(pack.format(a=archive, rar=RAR, zoo=ZOO), source)
    unpacked = os.path.join(tmp, "unpacked")
    os.makedirs(unpacked)
    sh(unpack.format(a=archive), unpacked)
    return scan(program, archive, tmp), scan(program, unpacked, tmp)


def format_checks(program):
    return [Check(title, functools.partial(watched, functools.partial(format_check, program, *row[:3],
                                                                      "ascii" if WINDOWS and title in UNICODE_NAMES
                                                                      else row[3])))
            for title, row in FORMATS.items()]


def format_check(program, tool, pack, unpack, flat):
    if shutil.which(tool) is None:
        return Skip(f"{tool} is not installed")
    tree = FLAT if flat is True else ASCII if flat == "ascii" else TREE
    with tempfile.TemporaryDirectory() as tmp:
        in_place, unpacked = archive_and_unpacked(program, tmp, pack, unpack, tree)
        problems = compare(in_place, unpacked)
        # Both runs agreeing on nothing would prove nothing.
        if HACKER_LINE not in in_place.work.get("Message.dat", b"") or in_place.status != 0:
            problems.append(f"the listed HACKER.EXE was not reported: {in_place.work!r} {in_place.err!r}")
        if in_place.work.get("FILE_ID.DIZ") != b"A fine game\r\nfor everyone\r\n":
            problems.append("FILE_ID.DIZ not copied as text")
        if flat is not True and in_place.work.get("DESC.SDI") != b"described\r\n":
            problems.append("DESC.SDI of a folder named only in member paths not copied")
        return problems


def hostile_tar(program, tmp, members, expected_tree, prepare=None):
    """A tar made of `members` (paths as tar is given them, from tmp/src)
    must scan like `expected_tree` made by hand."""
    source = os.path.join(tmp, "src")
    os.makedirs(source, exist_ok=True)
    if prepare:
        prepare(source)
    archive = os.path.join(tmp, "hostile.tar")
    sh("tar -cPf " + archive + " " + " ".join(f"'{m}'" for m in members), source)
    expected = os.path.join(tmp, "expected")
    make_tree(expected, expected_tree)
    return scan(program, archive, tmp), scan(program, expected, tmp)


def hostile_checks(program, quick):
    results = []

    def in_scratch(body):
        with tempfile.TemporaryDirectory() as tmp:
            try:
                return body(tmp)
            except RuntimeError as error:
                return [str(error)]

    def check(title, body):
        results.append(Check(title, lambda: watched(lambda: in_scratch(body))))

    def climbing(tmp):
        outside = os.path.join(tmp, "outside")
        make_tree(outside, {"ABS/EVIL.EXE": b"MZ"})
        inside = os.path.join(tmp, "src", "in")
        make_tree(inside, {"HACKER.EXE": b"MZ"})
        absolute = os.path.join(outside, "ABS", "EVIL.EXE")
        kept = absolute.strip("/")
        in_place, by_hand = hostile_tar(program, tmp, ["in/../../outside/ABS/EVIL.EXE", absolute, "in/HACKER.EXE"],
                                        {"in/outside/ABS/EVIL.EXE": b"MZ", kept: b"MZ", "in/HACKER.EXE": b"MZ"})
        return compare(in_place, by_hand)

    def drive_letter(tmp):
        def prepare(source):
            make_tree(source, {"C:\\DOS\\HACKER.EXE": b"MZ", "D:HACKER.COM": b"MZ"})
        in_place, by_hand = hostile_tar(program, tmp, ["C:\\DOS\\HACKER.EXE", "D:HACKER.COM"],
                                        {"DOS/HACKER.EXE": b"MZ", "HACKER.COM": b"MZ"}, prepare)
        problems = compare(in_place, by_hand)
        if b"List [HACKER] found [HACKER.EXE]" not in in_place.work.get("Message.dat", b""):
            problems.append("the member under a drive letter was not matched")
        return problems

    def link_to_passwd(tmp):
        problems = []
        for maker in ("tar -cf {a} FILE_ID.DIZ GAME.EXE", "zip -qy {a} FILE_ID.DIZ GAME.EXE"):
            source = os.path.join(tmp, "src")
            shutil.rmtree(source, ignore_errors=True)
            make_tree(source, {"GAME.EXE": b"MZ"})
            os.symlink("/etc/passwd", os.path.join(source, "FILE_ID.DIZ"))
            archive = os.path.join(tmp, "up.bin")
            if os.path.exists(archive):
                os.remove(archive)
            sh(maker.format(a=archive), source)
            run = scan(program, archive, tmp)
            if run.status != 0 or run.work:
                problems.append(f"{maker.split()[0]}: status {run.status}, work {sorted(run.work)}")
            if b"Scanning : ROOT\\FILE_ID.DIZ" not in scanning_lines(run.out):
                problems.append(f"{maker.split()[0]}: the link was not listed as a file")
        return problems

    def hard_link(tmp):
        source = os.path.join(tmp, "src")
        make_tree(source, {"OTHER.TXT": b"not a description\n"})
        os.link(os.path.join(source, "OTHER.TXT"), os.path.join(source, "FILE_ID.DIZ"))
        archive = os.path.join(tmp, "linked.tar")
        sh(f"tar -cf {archive} OTHER.TXT FILE_ID.DIZ", source)
        run = scan(program, archive, tmp)
        problems = [] if run.status == 0 and not run.work else [f"status {run.status}, work {run.work!r}"]
        if b"Scanning : ROOT\\FILE_ID.DIZ" not in scanning_lines(run.out):
            problems.append("the hard link was not listed as a file")
        return problems

    def devices(tmp):
        def prepare(source):
            os.mkfifo(os.path.join(source, "FILE_ID.DIZ"))
            if os.geteuid() == 0:
                os.mknod(os.path.join(source, "DESC.SDI"), 0o600 | 0o020000, os.makedev(1, 3))
        in_place, by_hand = hostile_tar(program, tmp, ["FILE_ID.DIZ"] + (["DESC.SDI"] if os.geteuid() == 0 else []),
                                        {"FILE_ID.DIZ": b"", "DESC.SDI": b""} if os.geteuid() == 0
                                        else {"FILE_ID.DIZ": b""}, prepare)
        problems = []
        if in_place.work or in_place.status != 0:
            problems.append(f"a pipe or device was read: status {in_place.status}, work {in_place.work!r}")
        if scanning_lines(in_place.out) != scanning_lines(by_hand.out):
            problems.append("not listed as files")
        return problems

    def duplicates(tmp):
        source = os.path.join(tmp, "src")
        archive = os.path.join(tmp, "dup.tar")
        make_tree(source, {"FILE_ID.DIZ": b"first\n", "TOOLS/HACKER.EXE": b"MZ"})
        sh(f"tar -cf {archive} FILE_ID.DIZ TOOLS", source)
        make_tree(source, {"FILE_ID.DIZ": b"second\n"})
        sh(f"tar -rf {archive} FILE_ID.DIZ TOOLS/HACKER.EXE", source)
        in_place = scan(program, archive, tmp)
        expected = os.path.join(tmp, "expected")
        make_tree(expected, {"FILE_ID.DIZ": b"second\n", "TOOLS/HACKER.EXE": b"MZ"})
        problems = compare(in_place, scan(program, expected, tmp))
        if in_place.work.get("FILE_ID.DIZ") != b"second\r\n":
            problems.append(f"the last member did not win: {in_place.work.get('FILE_ID.DIZ')!r}")
        return problems

    def empty(tmp):
        archive = os.path.join(tmp, "empty.tar")
        sh(f"tar -cf {archive} -T /dev/null", tmp)
        run = scan(program, archive, tmp)
        lines = scanning_lines(run.out)
        problems = [] if run.status == 0 and not run.work else [f"status {run.status}, work {run.work!r}"]
        if lines != [b"Scanning : ROOT\\.", b"Scanning : ROOT\\.."]:
            problems.append(f"lines {lines!r}")
        return problems

    def no_archive(tmp):
        problems = []
        for title, data in (("text", b"HACKER.EXE\n"), ("empty file", b"")):
            path = os.path.join(tmp, "NOTANARC.ZIP")
            with open(path, "wb") as f:
                f.write(data)
            run = scan(program, path, tmp)
            if run.status != 2 or not run.reasons.startswith(b"gavrel: " + os.fsencode(path) + b": "):
                problems.append(f"{title}: status {run.status}, stderr {run.err!r}")
        return problems

    def truncated(tmp):
        problems = []
        source = os.path.join(tmp, "src")
        make_tree(source, {"TOOLS/HACKER.EXE": b"MZ", "BIG.DAT": os.urandom(300000), "LATER.TXT": b"x"})
        for maker in ("tar -cf {a} TOOLS BIG.DAT LATER.TXT", "tar -czf {a} TOOLS BIG.DAT LATER.TXT",
                      "zip -qr {a} TOOLS BIG.DAT LATER.TXT", "7z a -bd {a} TOOLS BIG.DAT LATER.TXT >/dev/null"):
            archive = os.path.join(tmp, "cut.bin")
            if os.path.exists(archive):
                os.remove(archive)
            sh(maker.format(a=archive), source)
            with open(archive, "rb") as f:
                data = f.read()
            with open(archive, "wb") as f:
                f.write(data[:len(data) // 2])
            run = scan(program, archive, tmp)
            name = maker.split()[0] + (" gz" if "z" in maker.split()[1] and maker.startswith("tar") else "")
            if run.status != 2 or not run.reasons.startswith(b"gavrel: " + os.fsencode(archive) + b": "):
                problems.append(f"{name}: status {run.status}, stderr {run.err!r}")
            if not maker.startswith("7z") and HACKER_LINE not in run.work.get("Message.dat", b""):
                problems.append(f"{name}: the member before the damage was not matched")
            if b"LATER.TXT" in run.out:
                problems.append(f"{name}: a member after the cut was shown")
        return problems

    def encrypted(tmp):
        problems = []
        source = os.path.join(tmp, "src")
        make_tree(source, {"FILE_ID.DIZ": b"secret text\n", "DESC.SDI": b"plain\n", "SECRET.TXT": b"x" * 100})
        for maker in ("zip -q -P pw {a} FILE_ID.DIZ SECRET.TXT && zip -q {a} DESC.SDI",
                      "7z a -bd -ppw {a} FILE_ID.DIZ SECRET.TXT >/dev/null && 7z a -bd {a} DESC.SDI >/dev/null"):
            archive = os.path.join(tmp, "locked.bin")
            if os.path.exists(archive):
                os.remove(archive)
            sh(maker.format(a=archive), source)
            run = scan(program, archive, tmp)
            # An encrypted member may be an archive all the same: never clean.
            if run.status != 2 or sorted(run.work) != ["DESC.SDI"]:
                problems.append(f"{maker.split()[0]}: status {run.status}, work {run.work!r}, {run.err!r}")
            # Each is named on standard error: why the board shows no description.
            for name, why in (("FILE_ID.DIZ", b": not copied: the member is encrypted"),
                              ("SECRET.TXT", b": cannot read the archive: the member is encrypted")):
                line = b"gavrel: " + os.fsencode(archive) + b"/" + name.encode() + why
                if line not in run.err:
                    problems.append(f"{maker.split()[0]}: no warning {line!r}: {run.err!r}")
        # Encrypted names can't be listed at all: nothing is checked.
        archive = os.path.join(tmp, "hidden.7z")
        sh(f"7z a -bd -ppw -mhe=on {archive} FILE_ID.DIZ DESC.SDI >/dev/null", source)
        run = scan(program, archive, tmp)
        if run.status != 2 or not run.reasons.startswith(b"gavrel: " + os.fsencode(archive) + b": ") or run.work:
            problems.append(f"7z with encrypted names: status {run.status}, work {run.work!r}, {run.err!r}")
        return problems

    def bomb(tmp):
        # A GiB of zeros packs to a MiB: listing it must not unpack it, and
        # a description that is one is copied to the 64 KiB bound only.
        source = os.path.join(tmp, "src")
        make_tree(source, {"TOOLS/HACKER.EXE": b"MZ"})
        for name in ("ZEROS.BIN", "FILE_ID.DIZ"):
            with open(os.path.join(source, name), "wb") as f:
                f.truncate(1 << 30)
        archive = os.path.join(tmp, "bomb.zip")
        sh(f"zip -q -r {archive} TOOLS ZEROS.BIN FILE_ID.DIZ", source)
        shutil.rmtree(source)
        problems = []
        trace = os.path.join(tmp, "trace")
        command = [program, archive, os.path.join(tmp, "list.txt"), os.path.join(tmp, "w")]
        os.makedirs(os.path.join(tmp, "w"))
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        if shutil.which("strace"):
            command = ["strace", "-f", "-e", "trace=read,pread64", "-o", trace] + command
        # LeakSanitizer can't run under strace; the other cases check for leaks.
        environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run(command, capture_output=True, timeout=600, env=environment)
        if done.returncode != 0 or not os.path.exists(os.path.join(tmp, "w", "Message.dat")):
            problems.append(f"status {done.returncode}: {done.stderr[-300:]!r}")
        copied = os.path.join(tmp, "w", "FILE_ID.DIZ")
        if not os.path.exists(copied) or os.path.getsize(copied) != 65536:
            problems.append(f"description copy of {os.path.getsize(copied) if os.path.exists(copied) else 'no'} bytes")
        if os.path.exists(trace):
            with open(trace) as f:
                got = sum(int(m.group(1)) for m in re.finditer(r"= (\d+)$", f.read(), re.M))
            if got > os.path.getsize(archive) // 4:
                problems.append(f"{got} bytes read of a {os.path.getsize(archive)}-byte archive: the bomb was unpacked")
        return problems

    def many(tmp):
        source = os.path.join(tmp, "src")
        tree = {f"F{i // 1000:03d}/M{i:06d}.TXT": b"" for i in range(100000)}
        tree["F050/HACKER.EXE"] = b"MZ"
        make_tree(source, tree)
        archive = os.path.join(tmp, "many.zip")
        sh(f"zip -qr {archive} .", source)
        in_place = scan(program, archive, tmp)
        problems = compare(in_place, scan(program, source, tmp))
        if len(scanning_lines(in_place.out)) != 100001 + 2 + 2 * 100:
            problems.append(f"{len(scanning_lines(in_place.out))} lines")
        return problems

    def deep(tmp):
        # 1,025 folders below the root: one more than the walk holds.
        source = os.path.join(tmp, "src")
        path = "/".join(["D"] * 1025)
        make_tree(source, {path + "/HACKER.EXE": b"MZ", "D/HACKER.EXE": b"MZ"})
        archive = os.path.join(tmp, "deep.tar")
        sh(f"tar -cf {archive} D", source)
        in_place = scan(program, archive, tmp)
        problems = compare(in_place, scan(program, source, tmp))
        subprocess.run(["rm", "-rf", source])  # deeper than shutil.rmtree goes
        if in_place.status != 2 or HACKER_LINE not in in_place.work.get("Message.dat", b""):
            problems.append(f"status {in_place.status}, work {in_place.work!r}")
        return problems

    def zero_byte_name(tmp):
        # Only the central directory names the member (its local header is
        # missing, so libarchive lists nothing), and the name holds a zero
        # byte: the member is listed under the name up to it, a file.
        name = b"NULDIR\0/HACKER.EXE"
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0, 0,
                              0, 0, 0) + name
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0, 0)
        archive = os.path.join(tmp, "nul.zip")
        with open(archive, "wb") as f:
            f.write(central + end)
        run = scan(program, archive, tmp)
        problems = [] if run.status == 2 else [f"status {run.status}"]
        if b"Scanning : ROOT\\NULDIR" not in scanning_lines(run.out) or b"no such member" in run.err:
            problems.append(f"not listed by its name up to the zero byte: {scanning_lines(run.out)!r} {run.err!r}")
        return problems

    check("members that climb out or are absolute stay inside", climbing)
    check("drive letters and backslashes in member paths", drive_letter)
    check("a name with a zero byte that only the central directory gives", zero_byte_name)
    check("FILE_ID.DIZ as a link to /etc/passwd", link_to_passwd)
    check("a hard link member named FILE_ID.DIZ", hard_link)
    check("pipe and device members", devices)
    check("duplicate members: the last one wins", duplicates)
    check("empty archive", empty)
    check("a file that is no archive", no_archive)
    check("truncated archives", truncated)
    check("encrypted description members and encrypted names", encrypted)
    check("members 1,025 levels deep", deep)
    if not quick:
        check("a zip bomb of 1 GiB, also as FILE_ID.DIZ", bomb)
        check("100,000 members", many)

    def digit_and_colon(tmp):
        # Only a letter before the colon makes a drive: "1:" stays in the name.
        def prepare(source):
            make_tree(source, {"1:HACKER.EXE": b"MZ"})
        in_place, by_hand = hostile_tar(program, tmp, ["1:HACKER.EXE"], {"1:HACKER.EXE": b"MZ"}, prepare)
        problems = compare(in_place, by_hand)
        if HACKER_LINE in in_place.work.get("Message.dat", b""):
            problems.append("1: was cut as a drive letter: the member was matched as HACKER.EXE")
        return problems

    def unprintable_member_name(tmp):
        # An encrypted member is named on standard error by the name the
        # walk shows it by: escape sequences and C1 controls never get out.
        source = os.path.join(tmp, "src")
        name = b"EVIL\x1b[2J\xc2\x9b.TXT"
        make_tree(source, {"GAME.EXE": b"MZ"})
        with open(os.path.join(os.fsencode(source), name), "wb") as f:
            f.write(b"x" * 100)
        archive = os.path.join(tmp, "named.zip")
        sh(f"zip -q -P pw {archive} *", source)
        run = scan(program, archive, tmp)
        line = b"gavrel: " + os.fsencode(archive) + b"/EVIL__~1.TXT: cannot read the archive: the member is encrypted"
        problems = [] if run.status == 2 else [f"status {run.status}"]
        if line not in run.err:
            problems.append(f"no warning {line!r}: {run.err!r}")
        if any(c != 0x0A and not 0x20 <= c <= 0x7E for c in run.err):
            problems.append(f"standard error holds bytes beyond printable ASCII: {run.err!r}")
        return problems

    def name_part_too_long(tmp):
        # A name part of 300 letters holds a base name longer than any host
        # name's: matched by its short name only, never by its first 255.
        archive = os.path.join(tmp, "long.tar")
        with tarfile.open(archive, "w", format=tarfile.PAX_FORMAT) as tar:
            member = tarfile.TarInfo("H" * 300)
            member.size = 2
            tar.addfile(member, io.BytesIO(b"MZ"))
        list_path, work = os.path.join(tmp, "long-list.txt"), os.path.join(tmp, "long-work")
        os.makedirs(work)
        with open(list_path, "w") as f:
            f.write("H" * 255 + "\nHHHHHH~1\n")
        done = subprocess.run([program, archive, list_path, work], capture_output=True, timeout=600)
        problems = [] if done.returncode == 0 else [f"status {done.returncode}: {done.stderr[-300:]!r}"]
        report = b"List [HHHHHH~1] found [HHHHHH~1] (Gavrel-Report)\r\n"
        got = open(os.path.join(work, "Message.dat"), "rb").read() if os.listdir(work) else b""
        if got != report:
            problems.append(f"report {got!r}, want {report!r}")
        return problems

    def tar_of(members, format=tarfile.USTAR_FORMAT, pax=None):
        """A tar of (name, data) in memory; `pax`: extended headers of the last."""
        held = io.BytesIO()
        with tarfile.open(fileobj=held, mode="w", format=format) as tar:
            for name, data in members:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                if pax is not None and name == members[-1][0]:
                    info.pax_headers = pax
                tar.addfile(info, io.BytesIO(data))
        return bytearray(held.getvalue())

    def damaged_header(tmp):
        # A header whose checksum fails is passed over and the reading goes
        # on: the members after it are matched and copied, and the run says
        # the archive was damaged.
        data = tar_of([("ONE.TXT", b"one\n"), ("TWO.TXT", b"two\n"), ("HACKER.EXE", b"MZ"),
                       ("FILE_ID.DIZ", b"about\n")])
        data[1024 + 148] ^= 1  # TWO.TXT's checksum
        archive = os.path.join(tmp, "damaged.tar")
        with open(archive, "wb") as f:
            f.write(data)
        run = scan(program, archive, tmp)
        line = b"gavrel: " + os.fsencode(archive) + b": a header can't be read: Damaged tar archive\n"
        problems = [] if run.status == 2 and line in run.err else [f"status {run.status}, want 2 and {line!r}: {run.err!r}"]
        if run.work != {"Message.dat": HACKER_LINE, "FILE_ID.DIZ": b"about\r\n"}:
            problems.append(f"work folder {run.work!r}")
        return problems

    def header_with_a_warning(tmp):
        # libarchive reads the member, and warns of the extended header it
        # passed over: the warning is told, and the scan is whole.
        data = tar_of([("ONE.TXT", b"one\n"), ("HACKER.EXE", b"MZ")], tarfile.PAX_FORMAT, {"comment": "x"})
        at = data.find(b"13 comment=x\n")
        data[at:at + 2] = b"1x"  # a length that is no number
        archive = os.path.join(tmp, "warned.tar")
        with open(archive, "wb") as f:
            f.write(data)
        run = scan(program, archive, tmp)
        line = (b"gavrel: " + os.fsencode(archive) +
                b"/HACKER.EXE: read with a warning: Ignoring malformed pax extended attributes\n")
        problems = [] if run.status == 0 and line in run.err else [f"status {run.status}, want 0 and {line!r}: {run.err!r}"]
        if run.work != {"Message.dat": HACKER_LINE}:
            problems.append(f"work folder {run.work!r}")
        return problems

    check("a damaged tar header: passed over, the members after it read", damaged_header)
    check("a header libarchive warns of: the warning told", header_with_a_warning)
    check("a digit and a colon are no drive letter", digit_and_colon)
    check("an unprintable member name on standard error", unprintable_member_name)
    check("a member name part of 300 letters", name_part_too_long)
    return results


def main():
    global PROBES, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("program", help="gavrel, or with --wine-prefix gavrel.exe")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--descriptor-shim")
    parser.add_argument("--folder-shim")
    parser.add_argument("--opens-shim")
    parser.add_argument("--wine-prefix", help="run the program, gavrel.exe, under Wine on this prefix: "
                                              "the formats only, the hostile members being Linux names")
    add_only(parser)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    quick = options.quick
    if options.descriptor_shim:
        PROBES = Probes(options.descriptor_shim, options.folder_shim, options.opens_shim)
    if options.wine_prefix is None:
        return run_checks(chosen(parser, format_checks(program) + hostile_checks(program, quick), options.only))
    WINDOWS = True
    return run_under_wine(options.wine_prefix, program,
                          lambda launch: run_checks(chosen(parser, format_checks(launch), options.only)))


if __name__ == "__main__":
    sys.exit(main())
