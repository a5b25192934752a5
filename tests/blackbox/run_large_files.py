#!/usr/bin/env python3
"""Files past 2 and 4 GiB (sparse, so they take no room): as the scan
root, a file that is no archive is scanned with status 0 and no report;
in an upload folder, a listed one is reported and an unlisted one passed
over, beside an archive that is read. A 32-bit build whose file sizes
were 32 bits would fail to look at them (EOVERFLOW).

  run_large_files.py PROGRAM"""

import argparse
import os
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.scanning import scan  # noqa: E402
from harness.summary import Check, run_checks  # noqa: E402

GiB = 1 << 30
LIST = b"HACKER\nKEYGEN\n"


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def root_file(program):
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "DATA.BIN")
        sparse(big, 3 * GiB)
        ran = scan(program, big, tmp, LIST)
    if (ran.status, ran.work, ran.reasons) != (0, {}, b""):
        return [f"status {ran.status}, work folder {sorted(ran.work)}, standard error {ran.err!r}"]
    return []


def in_folder(program):
    with tempfile.TemporaryDirectory() as tmp:
        upload = os.path.join(tmp, "upload")
        os.makedirs(os.path.join(upload, "GAME"))
        sparse(os.path.join(upload, "GAME", "HACKER.EXE"), 5 * GiB)
        sparse(os.path.join(upload, "DATA.BIN"), 3 * GiB)
        with zipfile.ZipFile(os.path.join(upload, "GAME", "TOOLS.ZIP"), "w") as archive:
            archive.writestr("KEYGEN.COM", b"MZ")
        ran = scan(program, upload, tmp, LIST)
    want = (b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
            b"List [KEYGEN] found [KEYGEN.COM] (Gavrel-Report)\r\n")
    if ran.status != 0 or ran.work.get("Message.dat") != want:
        return [f"status {ran.status}, report {ran.work.get('Message.dat')!r}, want 0 and {want!r}: {ran.err!r}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    program = os.path.abspath(parser.parse_args().program)
    return run_checks([Check("a file of 3 GiB as the scan root is scanned, status 0", lambda: root_file(program)),
                       Check("a listed file of 5 GiB is reported, one of 3 GiB passed over, beside a zip",
                             lambda: in_folder(program))])


if __name__ == "__main__":
    sys.exit(main())
