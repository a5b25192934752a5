#!/usr/bin/env python3
"""Times gavrel reading a zip in place against listing it with `bsdtar -tf`
(the cost of listing alone) and against unpacking it with `unzip -qq` into
a fresh folder and scanning that, and prints a table with peak memory.

    python3 bench/archive.py build/gavrel [--runs 10]

Goals: in place at most 1.3 times `bsdtar -tf`, and at least 5 times
faster than unpacking and scanning. Needs hyperfine, GNU time, zip, unzip
and bsdtar (Debian's hyperfine, time, zip, unzip, libarchive-tools).
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile

from bench import peak_mib

ARCHIVES = [("zip, 100 folders of 100", 100, 100), ("zip, 100 folders of 1,000", 100, 1000)]


def make_zip(tmp, folders, members):
    source = os.path.join(tmp, f"source-{folders}x{members}")
    for d in range(folders):
        folder = os.path.join(source, f"folder{d:03d}")
        os.makedirs(folder)
        for f in range(members):
            with open(os.path.join(folder, f"member {f:05d}.txt"), "wb") as out:
                out.write(b"x")
    archive = os.path.join(tmp, f"upload-{folders}x{members}.zip")
    subprocess.run(["zip", "-qr", archive, "."], cwd=source, check=True)
    subprocess.run(["rm", "-rf", source], check=True)
    return archive


def hyperfine(commands, runs, prepare=None):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = ["hyperfine", "-N", "-w", "2", "-r", str(runs), "--export-json", out.name]
        if prepare:
            command += ["--prepare", prepare]
        done = subprocess.run(command + commands, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"hyperfine failed:\n{done.stderr}")
        results = json.load(open(out.name))["results"]
    return [sorted(r["times"])[len(r["times"]) // 2] for r in results]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gavrel")
    parser.add_argument("--runs", type=int, default=10)
    options = parser.parse_args()
    gavrel = os.path.abspath(options.gavrel)
    print("| archive | members | gavrel in place | bsdtar -tf | bsdtar -tf, TZ=UTC | unzip + scan "
          "| in place / bsdtar | in place / bsdtar, TZ=UTC | unpack / in place | peak gavrel | peak bsdtar |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        listed = os.path.join(tmp, "list.txt")
        with open(listed, "w") as f:
            f.write("HACKER\n")
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        for title, folders, members in ARCHIVES:
            archive = make_zip(tmp, folders, members)
            unpacked = os.path.join(tmp, "unpacked")
            in_place = [gavrel, archive, listed, work]
            listing = ["bsdtar", "-tf", archive]
            unpack = (f"mkdir {unpacked} && unzip -qq {archive} -d {unpacked} "
                      f"&& {gavrel} {unpacked} {listed} {work} >/dev/null")
            # bsdtar converts every member's time stamp; with TZ unset the C
            # library looks at /etc/localtime each time. gavrel sets TZ.
            listing_utc = ["env", "TZ=UTC"] + listing
            times = hyperfine([shlex.join(in_place), shlex.join(listing), shlex.join(listing_utc)], options.runs)
            times += hyperfine(["sh -c " + shlex.quote(unpack)], options.runs, prepare=f"rm -rf {unpacked}")
            subprocess.run(["rm", "-rf", unpacked])
            ms = [f"{t * 1000:.0f} ms" for t in times]
            print(f"| {title} | {folders * members:,} | {ms[0]} | {ms[1]} | {ms[2]} | {ms[3]} "
                  f"| {times[0] / times[1]:.2f} | {times[0] / times[2]:.2f} | {times[3] / times[0]:.1f} "
                  f"| {peak_mib(in_place):.1f} MiB | {peak_mib(listing):.1f} MiB |")
            sys.stdout.flush()
            os.remove(archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
