#!/usr/bin/env python3
"""Runs the manual page's first example as written, its paths moved into
a scratch folder, on a clean upload and on one with a listed file, its
output written to a log: the verdict must end the log on a line of its
own. Prints a line a check and "N passed, N failed, N skipped".

  run_manual.py MANUAL PROGRAM [--only NAME]"""

import argparse
import functools
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.summary import Check, add_only, chosen, run_checks  # noqa: E402
from harness.trees import make_tree  # noqa: E402


def first_example(manual):
    with open(manual) as f:
        text = f.read()
    block = re.search(r"Scan an unpacked upload and act on the outcome:\n\.PP\n\.RS\n\.nf\n(.*?)\n\.fi", text, re.S)
    if block is None:
        raise SystemExit(f"{manual}: no first example")
    return block.group(1).replace("\\-", "-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("manual")
    parser.add_argument("program")
    add_only(parser)
    options = parser.parse_args()
    example, program = first_example(options.manual), os.path.abspath(options.program)
    checks = [Check(title, functools.partial(run_example, example, program, files, verdict))
              for title, files, verdict in (("a clean upload", {"GAME.EXE": b"MZ"}, "clean"),
                                            ("an upload with a listed file", {"HACKER.EXE": b"MZ"}, "rejected"))]
    return run_checks(chosen(parser, checks, options.only))


def run_example(example, program, files, verdict):
    with tempfile.TemporaryDirectory() as tmp:
        paths = {"/tmp/upload": f"{tmp}/upload", "/etc/bbs/suspects.txt": f"{tmp}/suspects.txt",
                 "/tmp/work": f"{tmp}/work"}
        script = example
        for old, new in paths.items():
            script = script.replace(old, new)
        make_tree(f"{tmp}/upload", files)
        os.makedirs(f"{tmp}/work")
        with open(f"{tmp}/suspects.txt", "w") as f:
            f.write("HACKER\n")
        tools = f"{tmp}/bin"
        os.makedirs(tools)
        os.symlink(program, f"{tools}/gavrel")
        with open(f"{tmp}/log", "wb") as log:
            subprocess.run(["sh", "-c", script], stdout=log, stderr=subprocess.DEVNULL, timeout=60,
                           env=dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"]))
        with open(f"{tmp}/log", "rb") as f:
            lines = f.read().split(b"\n")
        last = lines[-2] if len(lines) >= 2 and lines[-1] == b"" else lines[-1]
        return [] if last == verdict.encode() else [f"the log ends {last[-120:]!r}"]


if __name__ == "__main__":
    sys.exit(main())
