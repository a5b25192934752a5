#!/usr/bin/env python3
"""The archive readers behind their wall: a reader that crashes in the
library, is killed, or sends garbage fails only the archive it reads,
with status 2 and a reason naming it, and the rest of the upload is still
scanned and reported. Prints one line a check and "N passed, N failed, N skipped".

  run_walled.py PROGRAM --garbling-shim LIB [--only NAME]

Archives from other projects' tests are read from ../shared/archives
beside the project; a check needing a missing one is skipped and says so."""

import argparse
import bz2
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.summary import Check, NotHere, Skip, add_only, chosen, run_cases  # noqa: E402
from harness.uploads import SHARED, found  # noqa: E402

HACKER = found("HACKER", "HACKER.EXE")
LIST = b"HACKER\n"
DIED = b"the archive reader died: signal "
# libarchive 3.6.2 writes out of bounds on one, reads out of bounds on the other.
CABS = ["libarchive__libarchive_test__test_read_format_cab_lzx_oob.cab",
        "libarchive__libarchive_test__test_read_format_cab_skip_malformed.cab"]


class Ran:
    def __init__(self, done, work):
        self.status, self.err = done.returncode, done.stderr
        self.report = None
        if os.path.exists(f"{work}/Message.dat"):
            self.report = open(f"{work}/Message.dat", "rb").read()


def start(program, root, tmp, env=None):
    work = tempfile.mkdtemp(dir=tmp, prefix="work-")
    with open(f"{tmp}/list.txt", "wb") as f:
        f.write(LIST)
    process = subprocess.Popen([program, root, f"{tmp}/list.txt", work], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=env)
    return process, work


def scan(program, root, tmp, env=None):
    process, work = start(program, root, tmp, env)
    _, err = process.communicate(timeout=300)
    process.stderr = err
    return Ran(subprocess.CompletedProcess(process.args, process.returncode, b"", err), work)


def judge(ran, named, reason, report, may_live=False):
    """Status 2, a reason line naming `named` and holding `reason`, the
    report `report` (None: no report left), and no sanitizer's report.
    `may_live`: a reader that lived through it is fine too (under a
    sanitizer's allocator the library's fault may do no harm), clean or
    status 2 with a reason naming it (the data it then fails on)."""
    problems = []
    lines = [line for line in ran.err.splitlines() if line.startswith(b"gavrel: ")]
    died = any(named.encode() in line and reason in line for line in lines)
    lived = may_live and (ran.status == 0 or (ran.status == 2 and any(named.encode() in line for line in lines)))
    if ran.status != 2 and not (lived and not died):
        problems.append(f"status {ran.status}, want 2: {ran.err[-400:]!r}")
    if not died and not lived:
        problems.append(f"no reason naming {named} with {reason!r}: {ran.err[-400:]!r}")
    if b"Sanitizer" in ran.err or b"runtime error" in ran.err:
        problems.append(f"a sanitizer's report from the scanner: {ran.err[-600:]!r}")
    if ran.report != report:
        problems.append(f"report {ran.report!r}, want {report!r}")
    return problems


def beside_a_find(tmp, archive_bytes, name):
    """An upload folder holding the archive as `name` and a listed file."""
    upload = os.path.join(tmp, "upload")
    os.makedirs(f"{upload}/TOOLS")
    with open(f"{upload}/{name}", "wb") as f:
        f.write(archive_bytes)
    with open(f"{upload}/TOOLS/HACKER.EXE", "wb") as f:
        f.write(b"MZ" + bytes(100))
    return upload


def zipped(tmp, upload):
    outer = os.path.join(tmp, "OUTER.ZIP")
    with zipfile.ZipFile(outer, "w") as zip_file:
        for folder, _, files in os.walk(upload):
            for file in files:
                path = os.path.join(folder, file)
                zip_file.write(path, os.path.relpath(path, upload))
    return outer


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def crashing_cab(cab):
    def check(program, tmp):
        path = os.path.join(SHARED, cab)
        if not os.path.isfile(path):
            raise NotHere(f"{path} is not there")
        data = open(path, "rb").read()
        live = sanitized(program)
        problems = [f"as the upload: {p}" for p in judge(scan(program, path, tmp), cab, DIED, None, live)]
        upload = beside_a_find(tmp, data, "NOTES.DAT")
        problems += [f"in a folder: {p}"
                     for p in judge(scan(program, upload, tmp), "NOTES.DAT", DIED, HACKER + b"\r\n", live)]
        outer = zipped(tmp, upload)
        problems += [f"in a zip: {p}"
                     for p in judge(scan(program, outer, tmp), "NOTES.DAT", DIED, HACKER + b"\r\n", live)]
        return problems
    return check


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def killed_mid_read(program, tmp):
    """A reader killed while it decompresses: that archive is status 2 with
    the signal, the listed file beside it is reported."""
    # 900 MiB of zeros in a tar.bz2, as bzip2 streams one after another:
    # a reader takes seconds on it, and stays within the run's bounds.
    upload = beside_a_find(tmp, b"", "BIG.TBZ")
    info = tarfile.TarInfo("ZERO.BIN")
    info.size = 900 << 20
    chunk = bz2.compress(bytes(45 << 20))
    with open(f"{upload}/BIG.TBZ", "wb") as f:
        f.write(bz2.compress(info.tobuf(tarfile.GNU_FORMAT)))
        for _ in range(20):
            f.write(chunk)
        f.write(bz2.compress(bytes(1024)))
    process, work = start(program, upload, tmp)
    deadline = time.monotonic() + 60
    readers = []
    while not readers and time.monotonic() < deadline and process.poll() is None:
        readers = children(process.pid)
        time.sleep(0.01)
    if not readers:
        process.kill()
        process.wait()
        return ["no reader process was seen"]
    time.sleep(0.3)
    os.kill(readers[0], signal.SIGKILL)
    _, err = process.communicate(timeout=300)
    ran = Ran(subprocess.CompletedProcess(process.args, process.returncode, b"", err), work)
    return judge(ran, "BIG.TBZ", DIED + b"9", HACKER + b"\r\n")


def garbling(shim):
    def check(program, tmp):
        """A reader whose answers are garbage: the archive it was asked
        about is status 2, the listed file beside it is reported."""
        inner = os.path.join(tmp, "inner.zip")
        with zipfile.ZipFile(inner, "w") as zip_file:
            zip_file.writestr("README.TXT", b"nothing here\r\n")
        upload = beside_a_find(tmp, open(inner, "rb").read(), "GAME.ZIP")
        env = dict(os.environ, LD_PRELOAD=shim, ASAN_OPTIONS="verify_asan_link_order=0")
        return judge(scan(program, upload, tmp, env), "GAME.ZIP", b"the archive reader broke the protocol",
                     HACKER + b"\r\n")
    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--garbling-shim", required=True)
    add_only(parser)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    checks = [Check(f"a reader crashing on {cab}: as the upload, in a folder, in a zip", crashing_cab(cab))
              for cab in CABS]
    checks += [Check("a reader killed mid-read", killed_mid_read),
               Check("a reader that answers garbage", garbling(os.path.abspath(options.garbling_shim)))]
    checks = chosen(parser, checks, options.only)

    def run(check):
        with tempfile.TemporaryDirectory() as tmp:
            try:
                return check.run(program, tmp)
            except Skip as skip:
                return skip
    return run_cases(checks, run)


if __name__ == "__main__":
    sys.exit(main())
