#!/usr/bin/env python3
"""Times the looks at files on several threads, side by side in one run
and pinned to one set of processors: gavrel with GAVREL_JOBS=1 and with
the set's count, against find(1), the getdents64 floor (bench/floor.c),
and ripgrep reading every file (rg -uuu -c, at its default threads and at
-j1), and the set's count again with the threads' plain calls instead of
their batches through io_uring (GAVREL_IO_URING=0); then a file base of archives with one job and with the set's count.
Prints a table of medians and peak memory and which goals were met.

    python3 bench/jobs.py build-release/gavrel [--cpus 0-6] [--runs 10] [--million]

Needs a C compiler, GNU time, ripgrep, zip, 7z (p7zip-full) and lha
(jlha-utils). --million adds the trees of a million files (each takes a
minute or more to make and about 4 GiB of disk with content).
"""

import argparse
import io
import os
import random
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench import NAMES, files_in  # noqa: E402


def with_content(rng, folder, names):
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(rng.randbytes(rng.randrange(100, 8193)))


def tree_of(folders, files, content):
    def make(root):
        rng = random.Random(folders * files)
        for d in range(folders):
            folder = os.path.join(root, f"group{d // 100}", f"folder{d}") if folders > 1 else root
            os.makedirs(folder, exist_ok=True)
            names = [f"file{f}.dat" for f in range(files)]
            if content:
                with_content(rng, folder, names)
            else:
                files_in(folder, names)
    return make


def board_upload(root):
    """A few hundred files of 1 KB to 2 MB in a dozen folders."""
    rng = random.Random(7)
    for d in range(12):
        folder = os.path.join(root, f"DISK{d}")
        os.makedirs(folder)
        for f in range(30):
            size = int(1000 * (2000 ** rng.random()))
            with open(os.path.join(folder, f"FILE{f:02d}.DAT"), "wb") as out:
                out.write((b"MZ" if f % 5 == 0 else b"") + rng.randbytes(size))


def members(rng, count):
    return [(f"DIR{m % 7}/MEMBER{m:03d}.TXT", rng.randbytes(rng.randrange(100, 4000))) for m in range(count)]


def zip_bytes(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files:
            archive.writestr(name, content)
    return data.getvalue()


def file_base(root):
    """2,000 archives of 20 to 200 members: zip, 7z, tar.gz and LZH; a
    tenth hold an inner zip."""
    rng = random.Random(11)
    scratch = os.path.join(os.path.dirname(root), "scratch")
    for a in range(2000):
        folder = os.path.join(root, f"AREA{a // 100:02d}")
        os.makedirs(folder, exist_ok=True)
        files = members(rng, rng.randrange(20, 201))
        if a % 10 == 0:
            files.append(("INNER.ZIP", zip_bytes(members(rng, 20))))
        kind = a % 4
        if kind == 0:
            with open(os.path.join(folder, f"A{a:04d}.ZIP"), "wb") as f:
                f.write(zip_bytes(files))
        elif kind == 1:
            with tarfile.open(os.path.join(folder, f"A{a:04d}.TGZ"), "w:gz") as tar:
                for name, content in files:
                    info = tarfile.TarInfo(name)
                    info.size = len(content)
                    tar.addfile(info, io.BytesIO(content))
        else:
            shutil.rmtree(scratch, ignore_errors=True)
            for name, content in files:
                os.makedirs(os.path.join(scratch, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(scratch, name), "wb") as f:
                    f.write(content)
            target = os.path.join(folder, f"A{a:04d}." + ("7Z" if kind == 2 else "LZH"))
            command = ["7z", "a", "-bd", "-y", target, "."] if kind == 2 else ["lha", "-aq", target] + os.listdir(scratch)
            subprocess.run(command, cwd=scratch, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(scratch, ignore_errors=True)


def seconds(command, env):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def median_of(command, env, runs):
    seconds(command, env)  # the cache warm
    return statistics.median(seconds(command, env) for _ in range(runs))


def medians_side_by_side(command, envs, runs):
    """Medians of one command under each environment, the runs taken in
    turn, so a load that comes and goes weighs on each alike."""
    for env in envs:
        seconds(command, env)  # the cache warm
    times = [[] for _ in envs]
    for _ in range(runs):
        for env, taken in zip(envs, times):
            taken.append(seconds(command, env))
    return [statistics.median(taken) for taken in times]


def peak_mib(command, env):
    timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True, env=env)
    return int(timed.stderr.strip().splitlines()[-1]) / 1024


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        low, _, high = part.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gavrel")
    parser.add_argument("--cpus", help="the processors to pin every command to, as taskset writes them (0-6)")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--million", action="store_true", help="also the trees of a million files")
    options = parser.parse_args()
    gavrel = os.path.abspath(options.gavrel)
    if options.cpus:
        os.sched_setaffinity(0, cpu_list(options.cpus))
    jobs = len(os.sched_getaffinity(0))
    trees = [
        ("100,000 files in 10,000 folders, with content", tree_of(10000, 10, True)),
        ("flat folder of 100,000 files with content", tree_of(1, 100000, True)),
        ("100 folders of 1,000 empty files", tree_of(100, 1000, False)),
        ("a board upload (360 files, 1 KB to 2 MB)", board_upload),
    ]
    if options.million:
        trees[:0] = [("1,000 folders of 1,000 empty files", tree_of(1000, 1000, False)),
                     ("the same, files of 100 B to 8 KiB", tree_of(1000, 1000, True))]
    with tempfile.TemporaryDirectory() as tmp:
        floor = os.path.join(tmp, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c")], check=True)
        names = os.path.join(tmp, "names.txt")
        with open(names, "w") as f:
            f.write("\n".join(NAMES) + "\n")
        work = os.path.join(tmp, "work")
        os.makedirs(work)
        one = dict(os.environ, GAVREL_JOBS="1")
        # Unset: as many as the processors the run may use, as a board runs it.
        many = {key: value for key, value in os.environ.items() if key not in ("GAVREL_JOBS", "GAVREL_IO_URING")}
        plain_calls = dict(many, GAVREL_IO_URING="0")
        print(f"{jobs} processors, medians of {options.runs} runs\n")
        print(f"| tree | find | floor | rg -uuu -c | rg -j1 | gavrel, 1 job | gavrel, {jobs} jobs | {jobs} jobs, plain calls "
              f"| {jobs} jobs / find | {jobs} jobs / rg | peak, 1 job | peak, {jobs} jobs |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        rows = []
        for title, make in trees + [("a file base of 2,000 archives", file_base)]:
            root = os.path.join(tmp, "tree")
            shutil.rmtree(root, ignore_errors=True)
            os.makedirs(root)
            make(root)
            scan = [gavrel, root, names, work]
            figures = {
                "find": median_of(["find", root], None, options.runs),
                "floor": median_of([floor, root], None, options.runs),
                "rg": median_of(["rg", "-uuu", "-c", "SUSPAA", root], None, options.runs),
                "rg1": median_of(["rg", "-j1", "-uuu", "-c", "SUSPAA", root], None, options.runs),
            }
            figures["one"], figures["many"], figures["plain"] = medians_side_by_side(scan, (one, many, plain_calls),
                                                                                     options.runs)
            peaks = (peak_mib(scan, one), peak_mib(scan, many))
            rows.append((title, figures))
            f = figures
            print(f"| {title} | {f['find']:.3f} s | {f['floor']:.3f} s | {f['rg']:.3f} s | {f['rg1']:.3f} s "
                  f"| {f['one']:.3f} s | {f['many']:.3f} s | {f['plain']:.3f} s | {f['many'] / f['find']:.2f} | {f['many'] / f['rg']:.2f} "
                  f"| {peaks[0]:.1f} MiB | {peaks[1]:.1f} MiB |", flush=True)
            shutil.rmtree(root)
        print()
        for title, f in rows:
            base = "file base" in title
            print(f"{title}: {jobs} jobs {f['one'] / f['many']:.2f} times faster than 1, "
                  f"{f['plain'] / f['many']:.2f} times faster than with plain calls"
                  + ("" if base else f", {f['many'] / f['rg']:.2f} of ripgrep's time, {f['many'] / f['find']:.2f} of find's"))


if __name__ == "__main__":
    main()
