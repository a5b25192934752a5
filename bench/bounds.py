#!/usr/bin/env python3
"""Times two builds of gavrel against each other, in paired runs with a
warm cache, on the sample upload in examples/upload (as a folder and as
a zip) and on a zip of 10,000 members in 100 folders, with the peak
memory of each: what the run's bounds on archives cost a real upload.

    python3 bench/bounds.py --before OLD/gavrel --after NEW/gavrel [--pairs 30]

Goal: after / before at most 1.2 in time and in peak memory on each.
Needs GNU time and zip (Debian's packages time, zip).
"""

import os
import subprocess
import sys
import tempfile

from archive import make_zip
from bench import two_builds
from inner import SAMPLE, SUSPECTS, compare

GOAL = 1.2


def main():
    options = two_builds()
    with tempfile.TemporaryDirectory(prefix="gavrel-bounds-") as tmp:
        sample_zip = f"{tmp}/upload.zip"
        subprocess.run(["zip", "-qr", sample_zip, "."], cwd=SAMPLE, check=True)
        sample_files = sum(len(files) for _, _, files in os.walk(SAMPLE))
        uploads = [("examples/upload", sample_files, SAMPLE), ("examples/upload as a zip", sample_files, sample_zip),
                   ("zip, 100 folders of 100", 10000, make_zip(tmp, 100, 100))]
        for work in ("work-before", "work-after"):
            os.makedirs(f"{tmp}/{work}")
        print(f"{options.pairs} paired runs, medians; times in ms, peaks in MiB\n")
        print("| upload | files | before | after | after / before | before peak | after peak "
              "| peak after / before |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        missed = []
        for title, files, root in uploads:
            row = compare(title, files, options.before, options.after, root, SUSPECTS, tmp, options.pairs)
            missed += [f"{title}: {what} {row[key]:.2f}" for what, key in (("time", "ratio"), ("peak", "peak_ratio"))
                       if row[key] > GOAL]
    print()
    print(f"goal of at most {GOAL}: " + ("met" if not missed else "missed: " + "; ".join(missed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
