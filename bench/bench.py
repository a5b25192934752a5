#!/usr/bin/env python3
"""Times gavrel against find(1) on generated trees and prints a table of
the ratio and gavrel's peak memory.

    python3 bench/bench.py build/gavrel [--scale 0.1] [--runs 3]

Needs hyperfine and GNU time (Debian's packages hyperfine and time).
"""

import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile

NAMES = [f"SUSP{i:04d}" for i in range(400)]


def touch(path):
    os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))


def upload(root, scale):
    for d in range(10):
        os.makedirs(f"{root}/dir{d}")
        for f in range(20):
            touch(f"{root}/dir{d}/file{f}.exe")


def wide_and_deep(root, scale):
    for d in range(int(10000 * scale)):
        folder = f"{root}/group{d // 100}/folder{d}"
        os.makedirs(folder)
        for f in range(10):
            touch(f"{folder}/program{f}.exe")


def flat(root, scale):
    os.makedirs(root)
    for f in range(int(50000 * scale)):
        touch(f"{root}/some long file name {f}.txt")


def many_folders(root, scale):
    os.makedirs(root)
    for d in range(int(20000 * scale)):
        os.mkdir(f"{root}/folder{d}")


def chain(root, scale):
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(1000):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)


TREES = [
    ("upload of 200 files", upload),
    ("100,000 files in 10,000 folders", wide_and_deep),
    ("flat folder of 50,000 files", flat),
    ("20,000 subfolders", many_folders),
    ("chain 1,000 deep", chain),
]


def mean_seconds(commands, runs, tmp):
    """Mean wall-clock seconds of each command, timed by hyperfine."""
    export = f"{tmp}/times.json"
    subprocess.run(["hyperfine", "-N", "-w", "1", "-r", str(runs), "--export-json", export]
                   + [shlex.join(c) for c in commands], check=True, stdout=subprocess.DEVNULL)
    with open(export) as f:
        return [r["mean"] for r in json.load(f)["results"]]


def peak_kib(command):
    """Peak resident memory of one run, from GNU time: a child of this
    process would count Python's own pages."""
    timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(timed.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gavrel")
    parser.add_argument("--scale", type=float, default=1.0, help="shrink the large trees")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    gavrel = os.path.abspath(options.gavrel)
    with tempfile.TemporaryDirectory(prefix="gavrel-bench-") as tmp:
        names = f"{tmp}/list.txt"
        with open(names, "w") as f:
            f.write("\n".join(NAMES) + "\n")
        find_names = []
        for name in NAMES:
            find_names += (["-o"] if find_names else []) + ["-iname", name + ".*"]
        print("| tree | gavrel s | find -iname s | ratio | find s | ratio | gavrel peak MiB |")
        print("|---|---|---|---|---|---|---|")
        for title, make in TREES:
            root = f"{tmp}/root"
            work = f"{tmp}/work"
            subprocess.run(["rm", "-rf", root, work], check=True)
            os.makedirs(work)
            make(root, options.scale)
            scan = [gavrel, root, names, work]
            g_time, f_time, plain_time = mean_seconds(
                [scan, ["find", root, "("] + find_names + [")"], ["find", root]], options.runs, tmp)
            print(f"| {title} | {g_time:.3f} | {f_time:.3f} | {g_time / f_time:.2f} "
                  f"| {plain_time:.3f} | {g_time / plain_time:.2f} | {peak_kib(scan) / 1024:.1f} |",
                  flush=True)
            subprocess.run(["rm", "-rf", root], check=True)


if __name__ == "__main__":
    sys.exit(main())
