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
import statistics
import subprocess
import sys
import tempfile

from archive import make_zip
from bench import median_ratio, paired, peak_mib, two_builds
from inner import SAMPLE, SUSPECTS

GOAL = 1.2


def main():
    options = two_builds()
    builds = [options.before, options.after]
    with tempfile.TemporaryDirectory(prefix="gavrel-bounds-") as tmp:
        sample_zip = f"{tmp}/upload.zip"
        subprocess.run(["zip", "-qr", sample_zip, "."], cwd=SAMPLE, check=True)
        uploads = [("examples/upload", SAMPLE), ("examples/upload as a zip", sample_zip),
                   ("zip, 100 folders of 100", make_zip(tmp, 100, 100))]
        works = [f"{tmp}/work-before", f"{tmp}/work-after"]
        for work in works:
            os.makedirs(work)
        print(f"{options.pairs} paired runs, medians; times in ms, peaks in MiB\n")
        print("| upload | before | after | after / before | before peak | after peak | peak after / before |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        missed = []
        for title, root in uploads:
            commands = [[gavrel, root, SUSPECTS, work] for gavrel, work in zip(builds, works)]
            b, a = paired(commands, options.pairs)
            ratio = median_ratio(a, b)
            peaks = [peak_mib(command) for command in commands]
            print(f"| {title} | {statistics.median(b) * 1000:.2f} | {statistics.median(a) * 1000:.2f} "
                  f"| {ratio:.2f} | {peaks[0]:.1f} | {peaks[1]:.1f} | {peaks[1] / peaks[0]:.2f} |", flush=True)
            missed += [f"{title}: {what} {value:.2f}" for what, value in (("time", ratio), ("peak", peaks[1] / peaks[0]))
                       if value > GOAL]
    print()
    print(f"goal of at most {GOAL}: " + ("met" if not missed else "missed: " + "; ".join(missed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
