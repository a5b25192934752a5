#!/usr/bin/env python3
"""Makes the Windows zip with `cpack -G ZIP` in the build folder and checks
it: gavrel.exe as built but stripped, the README and UPCHECK.CMD as in the
repository with CR LF line ends, and the manual as text written for
Windows, all in one folder, nothing else.
Usage: windows_zip.py CPACK BUILD_DIR GAVREL.EXE SOURCE_DIR"""

import glob
import os
import re
import struct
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


def crlf(text):
    return re.sub(rb"\r?\n", b"\r\n", text)


def symbols_and_sections(program):
    """A PE file's count of COFF symbols and its section names."""
    header = struct.unpack_from("<I", program, 0x3C)[0]
    sections, symbol_count = struct.unpack_from("<H", program, header + 6)[0], struct.unpack_from("<I", program, header + 16)[0]
    table = header + 24 + struct.unpack_from("<H", program, header + 20)[0]
    return symbol_count, [program[table + 40 * i:table + 40 * i + 8].rstrip(b"\0") for i in range(sections)]


def manual_problems(manual):
    """The manual as text written for Windows: plain, CR LF, its program and wrapper, no Linux paths."""
    problems = []
    if b"\x08" in manual or b"\x1b" in manual:
        problems.append("the manual holds overstrikes or escapes")
    if manual.count(b"\n") == 0 or manual.count(b"\n") != manual.count(b"\r\n"):
        problems.append("the manual's lines do not all end in CR LF")
    for needed in (b"gavrel.exe [-q] [--finds FILE] [--] ROOT LIST WORK", b"UPCHECK.CMD", b"%TEMP%"):
        if needed not in manual:
            problems.append(f"the manual does not say {needed.decode()!r}")
    for linux in (b"/usr/", b"/tmp/", b"/etc/"):
        if linux in manual:
            problems.append(f"the manual names a Linux path ({linux.decode()}...)")
    return problems


def check(archive, exe, source):
    with open(exe, "rb") as f:
        built = f.read()
    want = {}
    for name in ("README.md", "examples/UPCHECK.CMD"):
        with open(os.path.join(source, name), "rb") as f:
            want["gavrel/" + os.path.basename(name)] = crlf(f.read())
    with zipfile.ZipFile(archive) as z:
        got = {name: z.read(name) for name in z.namelist() if not name.endswith("/")}
    problems = manual_problems(got.pop("gavrel/gavrel.txt", b""))
    shipped = got.pop("gavrel/gavrel.exe", b"")
    if not shipped.startswith(b"MZ"):
        problems.append("no gavrel.exe")
    else:
        symbols, sections = symbols_and_sections(shipped)
        _, built_sections = symbols_and_sections(built)
        if symbols or any(name.startswith((b"/", b".debug")) for name in sections):
            problems.append(f"gavrel.exe is not stripped: {symbols} symbols, sections {sections}")
        if [name for name in built_sections if not name.startswith((b"/", b".debug"))] != sections:
            problems.append(f"gavrel.exe's sections {sections} are not the built program's {built_sections}")
    if sorted(got) != sorted(want):
        problems.append(f"files {sorted(got)}, want {sorted(want)}, gavrel/gavrel.exe and gavrel/gavrel.txt")
    problems += [f"{name} is not the repository's with CR LF line ends" for name in want
                 if name in got and got[name] != want[name]]
    for problem in problems:
        print("FAIL  " + problem)
    print("ok    the Windows zip" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
