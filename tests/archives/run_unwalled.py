#!/usr/bin/env python3
"""Where the archive readers can't be walled in (qemu-user loads no
seccomp filter), no archive is read unless GAVREL_UNWALLED_READERS=1 asks:
unasked, an uploaded zip is status 2 with the reason, and a zip inside an
upload folder is too, while the folder's own files are still reported.

  run_unwalled.py --qemu QEMU PROGRAM"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.summary import Check, run_checks  # noqa: E402

REFUSED = b"the archive reader can't be walled in"
HACKER = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"


def upload(tmp):
    """A folder with a listed file and a zip holding another."""
    folder = os.path.join(tmp, "upload")
    os.makedirs(folder)
    with open(os.path.join(folder, "HACKER.EXE"), "wb") as f:
        f.write(b"MZ")
    with zipfile.ZipFile(os.path.join(folder, "GAME.ZIP"), "w") as archive:
        archive.writestr("KEYGEN.EXE", b"MZ")
    with open(os.path.join(tmp, "list.txt"), "wb") as f:
        f.write(b"HACKER\nKEYGEN\n")
    return folder


def run(qemu, program, root, tmp, asked):
    work = tempfile.mkdtemp(dir=tmp)
    command = [qemu] + (["-E", "GAVREL_UNWALLED_READERS=1"] if asked else []) + [program]
    env = {k: v for k, v in os.environ.items() if k != "GAVREL_UNWALLED_READERS"}
    done = subprocess.run(command + [root, os.path.join(tmp, "list.txt"), work], capture_output=True, timeout=300,
                          env=env)
    report = os.path.join(work, "Message.dat")
    return done.returncode, done.stderr, open(report, "rb").read() if os.path.exists(report) else None


def check(qemu, program, in_folder, asked):
    def run_check():
        with tempfile.TemporaryDirectory() as tmp:
            folder = upload(tmp)
            root = folder if in_folder else os.path.join(folder, "GAME.ZIP")
            status, err, report = run(qemu, program, root, tmp, asked)
        keygen = b"List [KEYGEN] found [KEYGEN.EXE] (Gavrel-Report)\r\n"
        if asked:
            want = (0, (keygen + HACKER if in_folder else keygen))
        else:
            want = (2, HACKER if in_folder else None)
        problems = []
        if (status, report) != want:
            problems.append(f"status {status} and report {report!r}, want {want[0]} and {want[1]!r}: {err!r}")
        if (REFUSED in err) == asked:
            problems.append(f"standard error {'says' if asked else 'does not say'} {REFUSED!r}: {err!r}")
        return problems
    return run_check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--qemu", required=True)
    options = parser.parse_args()
    if shutil.which(options.qemu) is None:
        print(f"skip: {options.qemu} is not installed (apt-get install qemu-user); nothing ran")
        return 77
    program = os.path.abspath(options.program)
    checks = []
    for in_folder, where in ((False, "an uploaded zip"), (True, "a zip in an upload folder")):
        checks.append(Check(f"unasked, {where} is not read, with the reason", check(options.qemu, program,
                                                                                    in_folder, False)))
        checks.append(Check(f"asked, {where} is read", check(options.qemu, program, in_folder, True)))
    return run_checks(checks)


if __name__ == "__main__":
    sys.exit(main())
