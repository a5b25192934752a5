#!/usr/bin/env python3
"""Times two builds of gavrel against each other, in paired runs with a
warm cache, on what the one test of a file costs: a tree of 100,000
files of random bytes (100 B to 8 KiB, in 100 folders), each looked at
and, where its first bytes may be an archive's, asked about; and a
gzipped zip of 240,000 members all named A.TXT, each with a Unicode path
of its own, whose other names the walk goes over (linear in the members).

    python3 bench/classify.py --before OLD/gavrel --after NEW/gavrel [--pairs 5]

Goal: after / before at most 1.2 on the random tree; the other names in
seconds, not minutes. Needs GNU time (Debian's package time).
"""

import gzip
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

from bench import median_ratio, paired, peak_mib, two_builds

NAMES = ["SUSPECT"]


def random_tree(root, rng):
    for d in range(100):
        folder = f"{root}/D{d:03d}"
        os.makedirs(folder)
        for i in range(1000):
            with open(f"{folder}/F{i:04d}.BIN", "wb") as f:
                f.write(rng.randbytes(rng.randrange(100, 8193)))


def tar_header(name, size, kind=b"0"):
    block = bytearray(512)
    block[0:len(name)] = name
    block[100:108] = b"0000644\0"
    block[124:136] = b"%011o\0" % size
    block[156:157] = kind
    block[257:265] = b"ustar\x0000"
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def other_names_tar(path, count):
    """A pax tar whose members all have the path A.TXT and each a ustar
    name of its own: every ustar name stands beside the one entry."""
    record = b"14 path=A.TXT\n"
    pax = tar_header(b"././@PaxHeader", len(record), b"x") + record + bytes(512 - len(record))
    with gzip.open(path, "wb", compresslevel=6) as f:
        for i in range(count):
            f.write(pax + tar_header(f"B{i}.TXT".encode(), 0))
        f.write(bytes(1024))


def other_names_zip(path, count):
    body, central, position = [], [], 0
    for i in range(count):
        name = b"A.TXT"
        real = f"B{i}.TXT".encode()
        field = struct.pack("<BI", 1, zlib.crc32(name)) + real
        extra = struct.pack("<HH", 0x7075, len(field)) + field
        head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), len(extra))
        body.append(head + name + extra)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name),
                                   len(extra), 0, 0, 0, 0, position) + name + extra)
        position += len(head) + len(name) + len(extra)
    directory = b"".join(central)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, len(directory), position, 0)
    with gzip.open(path, "wb", compresslevel=6) as f:
        f.write(b"".join(body) + directory + end)


def compare(title, entries, before, after, root, names, tmp, pairs):
    """One row; the statuses are shown, not checked: a build before the
    one test ends some random trees with status 2."""
    works = [f"{tmp}/work-before", f"{tmp}/work-after"]
    commands = [[gavrel, root, names, work] for gavrel, work in zip((before, after), works)]
    statuses = [subprocess.run(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode for c in commands]
    b, a = paired(commands, pairs)
    row = {"ratio": median_ratio(a, b)}
    print(f"| {title} | {entries:,} | {statistics.median(b) * 1000:.0f} (status {statuses[0]}) "
          f"| {statistics.median(a) * 1000:.0f} (status {statuses[1]}) | {row['ratio']:.2f} "
          f"| {peak_mib(commands[0]):.1f} | {peak_mib(commands[1]):.1f} |", flush=True)
    return row


def main():
    options = two_builds()
    rng = random.Random(29)
    with tempfile.TemporaryDirectory(prefix="gavrel-classify-") as tmp:
        names = f"{tmp}/list.txt"
        with open(names, "w") as f:
            f.write("\n".join(NAMES) + "\n")
        for work in ("work-before", "work-after"):
            os.makedirs(f"{tmp}/{work}")
        tree = f"{tmp}/random"
        random_tree(tree, rng)
        tarred = f"{tmp}/names.tar.gz"
        other_names_tar(tarred, 240000)
        print(f"{options.pairs} paired runs, medians; times in ms, peaks in MiB\n")
        print("| upload | entries | before | after | after / before | before peak | after peak |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        rows = [compare("100,000 random files", 100000, options.before, options.after, tree, names, tmp,
                        options.pairs),
                compare("pax tar.gz, 240,000 members named alike", 240000, options.before, options.after, tarred,
                        names, tmp, 1)]
        missed = rows[0]["ratio"] > 1.2
        print("\nrandom tree: " + ("goal missed" if missed else "goal met"))
        return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
