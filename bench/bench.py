#!/usr/bin/env python3
"""Times gavrel against find(1) and against a floor program that only walks
(bench/floor.c: openat, getdents64, one printed path per entry), on
generated trees, in paired runs, and prints a table of the medians and of
the peak memory of gavrel and of find, then which goals were met.

    python3 bench/bench.py build-release/gavrel [--pairs 10] [--only flat]

Needs a C compiler and GNU time (Debian's package time).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# 400 names that match nothing in the trees; letters only, since a base
# name ends at its first byte of 0x30 or lower.
NAMES = [f"SUSP{a}{b}" for a in "ABCDEFGHIJKLMNOP" for b in "ABCDEFGHIJKLMNOPQRSTUVWXY"]
HERE = os.path.dirname(os.path.abspath(__file__))


def touch_in(dir_fd, name):
    os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=dir_fd))


def files_in(folder, names):
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            touch_in(fd, name)
    finally:
        os.close(fd)


def empty(root):
    os.makedirs(root)


def upload(root):
    for d in range(10):
        os.makedirs(f"{root}/dir{d}")
        files_in(f"{root}/dir{d}", (f"file{f}.exe" for f in range(20)))


def wide_and_deep(root):
    for d in range(10000):
        folder = f"{root}/group{d // 100}/folder{d}"
        os.makedirs(folder)
        files_in(folder, (f"program{f}.exe" for f in range(10)))


def flat(count):
    def make(root):
        os.makedirs(root)
        files_in(root, (f"some long file name {f}.txt" for f in range(count)))
    return make


def short_flat(count):
    """Names that are short names already, as most of an upload's are."""
    def make(root):
        os.makedirs(root)
        files_in(root, (f"F{f:07d}.DAT" for f in range(count)))
    return make


def many_folders(root):
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY)
    for d in range(20000):
        os.mkdir(f"folder{d}", dir_fd=fd)
    os.close(fd)


def chain(root):
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(1000):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)


def thousand_by_thousand(root):
    for d in range(1000):
        os.makedirs(f"{root}/folder{d:04d}")
        files_in(f"{root}/folder{d:04d}", (f"file{f:04d}.dat" for f in range(1000)))


def families(size):
    """676 families of long names that share their first letters,
    longaa0001.txt to longzz{size}.txt: many bases cut to one short base."""
    def make(root):
        os.makedirs(root)
        letters = "abcdefghijklmnopqrstuvwxyz"
        files_in(root, (f"long{a}{b}{n:04d}.txt" for a in letters for b in letters for n in range(1, size + 1)))
    return make


# Title, entries below the root, maker.
TREES = [
    ("empty folder (start-up)", 0, empty),
    ("200 files in 10 folders", 210, upload),
    ("100,000 files in 10,000 folders", 110100, wide_and_deep),
    ("flat 50,000", 50000, flat(50000)),
    ("20,000 empty subfolders", 20000, many_folders),
    ("chain 1,000 deep", 1000, chain),
    ("1,000 folders of 1,000 files", 1001000, thousand_by_thousand),
    ("name families 676 x 100", 67600, families(100)),
    ("name families 676 x 200", 135200, families(200)),
    ("flat 100,000", 100000, flat(100000)),
    ("flat 200,000", 200000, flat(200000)),
    ("flat 1,000,000", 1000000, flat(1000000)),
    ("flat 1,000,000 of 8.3 names", 1000000, short_flat(1000000)),
]

# Each goal compares the second tree's gavrel time with the first's, both
# trees scanned in turn in one series of pairs, so that a change in the
# machine's load between two rows of the table does not count as growth.
DOUBLINGS = [("flat 100,000", "flat 200,000"), ("name families 676 x 100", "name families 676 x 200")]


def seconds(command):
    """Wall-clock seconds of one run, its output to /dev/null."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1, 2):
        sys.exit(f"{command[0]} failed: {status}")
    return elapsed


def paired(commands, pairs):
    """Runs the commands back to back `pairs` times, the order turning
    each time; returns each one's times."""
    for command in commands:
        seconds(command)
    times = [[] for _ in commands]
    for i in range(pairs):
        for k in range(len(commands)):
            at = (i + k) % len(commands)
            times[at].append(seconds(commands[at]))
    return times


def peak_mib(command):
    """Peak resident memory of one run, from GNU time: a child of this
    process would count Python's own pages."""
    timed = subprocess.run(["/usr/bin/time", "-f", "%M"] + command,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(timed.stderr.strip().splitlines()[-1]) / 1024


def two_builds():
    """The options of a comparison of two builds: --before, --after and
    --pairs; exits when either build is no executable."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True, help="the build to compare against")
    parser.add_argument("--after", required=True, help="the build measured")
    parser.add_argument("--pairs", type=int, default=30)
    options = parser.parse_args()
    options.before, options.after = os.path.abspath(options.before), os.path.abspath(options.after)
    for program in (options.before, options.after):
        if not os.access(program, os.X_OK):
            sys.exit(f"{program}: not an executable")
    return options


def median_ratio(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("gavrel")
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--only", default="", help="run only the trees whose title holds this text")
    parser.add_argument("--skip", default=None, help="leave out the trees whose title holds this text")
    options = parser.parse_args()
    gavrel = os.path.abspath(options.gavrel)
    find = shutil.which("find")
    with tempfile.TemporaryDirectory(prefix="gavrel-bench-") as tmp:
        floor = f"{tmp}/floor"
        subprocess.run(["cc", "-O2", "-o", floor, f"{HERE}/floor.c"], check=True)
        names = f"{tmp}/list.txt"
        with open(names, "w") as f:
            f.write("\n".join(NAMES) + "\n")
        print(f"{options.pairs} paired runs, medians; times in ms, peaks in MiB\n")
        print("| tree | entries | gavrel | find | floor | gavrel / find | gavrel / floor "
              "| gavrel peak | find peak |")
        print("|---|---|---|---|---|---|---|---|---|")
        rows = {}
        doubled = {title for pair in DOUBLINGS for title in pair}
        kept = {}  # the trees the doublings scan again
        for title, entries, make in TREES:
            if options.only not in title or (options.skip is not None and options.skip in title):
                continue
            root = f"{tmp}/root"
            work = f"{tmp}/work"
            subprocess.run(["rm", "-rf", root, work], check=True)
            os.makedirs(work)
            make(root)
            scan = [gavrel, root, names, work]
            walk = [find, root]
            g, f, w = paired([scan, walk, [floor, root]], options.pairs)
            row = {"entries": entries, "gavrel": statistics.median(g), "find": statistics.median(f),
                   "floor": statistics.median(w), "to_find": median_ratio(g, f),
                   "to_floor": median_ratio(g, w), "gavrel_peak": peak_mib(scan), "find_peak": peak_mib(walk)}
            if title.startswith("flat"):
                # Each name is kept with its terminator.
                row["name_bytes"] = sum(len(os.fsencode(e.name)) + 1 for e in os.scandir(root))
            rows[title] = row
            print(f"| {title} | {entries:,} | {row['gavrel'] * 1000:.1f} | {row['find'] * 1000:.1f} "
                  f"| {row['floor'] * 1000:.1f} | {row['to_find']:.2f} | {row['to_floor']:.2f} "
                  f"| {row['gavrel_peak']:.1f} | {row['find_peak']:.1f} |", flush=True)
            if title in doubled:
                kept[title] = f"{tmp}/kept-{len(kept)}"
                os.rename(root, kept[title])
            else:
                subprocess.run(["rm", "-rf", root], check=True)
        growths = {}
        for small, large in DOUBLINGS:
            if small not in kept or large not in kept:
                continue
            roots = [kept[small], kept[large]]
            small_times, large_times = paired([[gavrel, root, names, f"{tmp}/work"] for root in roots], options.pairs)
            growths[(small, large)] = median_ratio(large_times, small_times)
        report_goals(rows, growths)


def report_goals(rows, growths):
    print()
    for title, row in rows.items():
        if row["entries"] > 0 and row["to_find"] >= 1.0:
            print(f"goal missed: slower than find on {title}")
        if row["entries"] >= 10000 and row["to_floor"] > 1.5:
            print(f"goal missed: more than 1.5 times the floor on {title}")
    for (small, large), growth in growths.items():
        print(f"growth from {small} to {large}: {growth:.2f}" + (" (goal missed)" if growth > 2.2 else ""))
    if "200 files in 10 folders" in rows:
        print(f"typical upload: {rows['200 files in 10 folders']['gavrel'] * 1000:.1f} ms")
    start = rows.get("empty folder (start-up)")
    for title, row in rows.items():
        if start is not None and "name_bytes" in row and row["entries"] >= 200000:
            beyond = ((row["gavrel_peak"] - start["gavrel_peak"]) * 1024 * 1024 - row["name_bytes"]) / row["entries"]
            print(f"memory on {title}: {beyond:.1f} bytes per entry beyond its name"
                  + (" (goal missed)" if beyond > 40 else ""))
    if start is not None:
        print(f"start-up: gavrel {start['gavrel'] * 1000:.2f} ms, find {start['find'] * 1000:.2f} ms")


if __name__ == "__main__":
    sys.exit(main())
