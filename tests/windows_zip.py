#!/usr/bin/env python3
"""Makes the Windows zip with `cpack -G ZIP` in the build folder and checks
it: gavrel.exe as built, the README and UPCHECK.CMD as in the
repository, and the manual as text, all in one folder, nothing else.
Usage: windows_zip.py CPACK BUILD_DIR GAVREL.EXE SOURCE_DIR"""

import glob
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    cpack, build, exe, source = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as tmp:
        done = subprocess.run([cpack, "-G", "ZIP", "-B", tmp], cwd=build, capture_output=True, timeout=300)
        made = glob.glob(os.path.join(tmp, "gavrel-*-windows.zip"))
        if done.returncode != 0 or len(made) != 1:
            print(f"FAIL  cpack -G ZIP: status {done.returncode}, made {made}: {done.stdout[-600:]!r}")
            return 1
        return check(made[0], exe, source)


def check(archive, exe, source):
    with open(exe, "rb") as f:
        built = f.read()
    want = {"gavrel/gavrel.exe": built}
    for name in ("README.md", "examples/UPCHECK.CMD"):
        with open(os.path.join(source, name), "rb") as f:
            want["gavrel/" + os.path.basename(name)] = f.read()
    with zipfile.ZipFile(archive) as z:
        got = {name: z.read(name) for name in z.namelist() if not name.endswith("/")}
    problems = []
    manual = got.pop("gavrel/gavrel.txt", b"")
    if b"ROOT LIST WORK" not in manual or b"\x08" in manual:
        problems.append("the manual as plain text is missing or holds overstrikes")
    if sorted(got) != sorted(want):
        problems.append(f"files {sorted(got)}, want {sorted(want)} and gavrel/gavrel.txt")
    problems += [f"{name} differs from the one built" for name in want if name in got and got[name] != want[name]]
    for problem in problems:
        print("FAIL  " + problem)
    print("ok    the Windows zip" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
