#!/usr/bin/env python3
"""Soak run: a tree of a million entries scanned with a full 400-name
list. Prints the time, the peak memory and the report's length; the
black-box runs count the descriptors left open.

    python3 bench/soak.py build/gavrel [--folders 1000] [--files 1000]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from bench import NAMES


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gavrel")
    parser.add_argument("--folders", type=int, default=1000)
    parser.add_argument("--files", type=int, default=1000)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="gavrel-soak-") as tmp:
        root, work = f"{tmp}/root", f"{tmp}/work"
        os.makedirs(work)
        for d in range(options.folders):
            folder = f"{root}/group{d % 10}/folder{d}"
            os.makedirs(folder)
            for f in range(options.files - 1):
                os.close(os.open(f"{folder}/data file {f}.bin", os.O_CREAT | os.O_WRONLY, 0o644))
            os.close(os.open(f"{folder}/hacker.exe", os.O_CREAT | os.O_WRONLY, 0o644))
        # 400 names; one matches a file in every folder.
        names = ["HACKER"] + NAMES[:399]
        with open(f"{tmp}/list.txt", "w") as f:
            f.write("\n".join(names) + "\n")
        entries = options.folders * (options.files + 3) + 10 * 3
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", os.path.abspath(options.gavrel), root,
                               f"{tmp}/list.txt", work],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        lines = done.stderr.strip().splitlines()
        report = sum(1 for _ in open(f"{work}/Message.dat", "rb")) if os.path.exists(f"{work}/Message.dat") else 0
        print(f"entries: about {entries:,}; status {done.returncode}; {seconds:.1f} s; "
              f"peak {int(lines[-1]) / 1024:.1f} MiB; report lines: {report:,}")
        return 0 if done.returncode == 0 and int(lines[-1]) < 16 * 1024 else 1


if __name__ == "__main__":
    sys.exit(main())
