#!/usr/bin/env python3
"""Times two builds of gavrel against each other on a folder of 20,000
files with content (text, and programs starting with "MZ") and on the
sample upload in examples/upload, in paired runs with a warm cache, with
the peak memory of each; then the after build reading an upload zip that
holds two inner archives (DISK1.ZIP, SRC.TGZ) in place, against unpacking
it recursively with unzip and tar into a fresh folder and scanning that.
Prints a table of the medians and which goals were met.

    python3 bench/inner.py --before OLD/gavrel --after NEW/gavrel [--pairs 30]

Goal: on the folder of 20,000 files, after / before at most 1.5 in time
and in peak memory. Needs GNU time, zip, unzip, tar and gzip (Debian's
packages time, zip, unzip, tar, gzip).
"""

import os
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench import HERE, NAMES, median_ratio, paired, peak_mib, two_builds

SAMPLE = os.path.join(os.path.dirname(HERE), "examples", "upload")
SUSPECTS = os.path.join(os.path.dirname(HERE), "examples", "suspects.txt")
FOLDERS, PER_FOLDER = 5, 4000
GOAL = 1.5
WORDS = b"the of and to in is you that it for on are with as this be at or have from".split()


def content(rng, program):
    """A few hundred bytes to a few KiB: a program's header and noise, or
    lines of words, so that only the first bytes tell them apart."""
    size = rng.randint(200, 4096)
    if program:
        return b"MZ" + rng.randbytes(size - 2)
    text = bytearray()
    while len(text) < size:
        text += b" ".join(rng.choices(WORDS, k=12)) + b"\r\n"
    return bytes(text[:size])


def write_files(folder, names, rng):
    """Writes the files; those named .EXE are programs."""
    os.makedirs(folder, exist_ok=True)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            out = os.open(name, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644, dir_fd=fd)
            try:
                os.write(out, content(rng, name.endswith(".EXE")))
            finally:
                os.close(out)
    finally:
        os.close(fd)


def many_files(root, rng):
    for d in range(FOLDERS):
        names = [f"PROG{n:04d}.EXE" if n % 5 == 0 else f"TEXT{n:04d}.TXT" for n in range(PER_FOLDER)]
        write_files(f"{root}/AREA{d}", names, rng)


def typical_upload(tmp, rng):
    """An upload zip of loose files, DISK1.ZIP and SRC.TGZ, with a suspect
    in each inner archive; returns its path and its member count."""
    stage = f"{tmp}/stage"
    write_files(stage, ["FILE_ID.DIZ", "README.TXT", "INSTALL.EXE", "ORDER.FRM"], rng)
    write_files(f"{stage}/DOCS", [f"CHAPTER{n:02d}.TXT" for n in range(30)], rng)
    disk = f"{tmp}/disk1"
    write_files(f"{disk}/BIN", [f"TOOL{n:03d}.EXE" for n in range(60)] + ["HACKER.EXE"], rng)
    write_files(f"{disk}/DATA", [f"LEVEL{n:03d}.DAT" for n in range(90)], rng)
    src = f"{tmp}/src"
    write_files(f"{src}/src", [f"module{n:03d}.c" for n in range(100)] + ["KEYGEN.C"], rng)
    write_files(f"{src}/include", [f"module{n:03d}.h" for n in range(50)], rng)
    subprocess.run(["zip", "-qr", f"{stage}/DISK1.ZIP", "."], cwd=disk, check=True)
    subprocess.run(["tar", "-czf", f"{stage}/SRC.TGZ", "-C", src, "src", "include"], check=True)
    outer = f"{tmp}/UPLOAD.ZIP"
    subprocess.run(["zip", "-qr", outer, "."], cwd=stage, check=True)
    members = sum(len(files) + len(dirs) for top in (stage, disk, src) for _, dirs, files in os.walk(top))
    subprocess.run(["rm", "-rf", stage, disk, src], check=True)
    return outer, members


def unpack_and_scan(outer, scratch, gavrel, names, work):
    """A shell pipeline: unzip into a fresh folder, then unpack every inner
    archive into a folder of its own name (as the scanner shows one),
    level by level until none is left, then scan the folder. The folders
    are removed only after the timing, as an unpacker would do later."""
    q = shlex.quote
    script = f"""set -e
d=$(mktemp -d -p {q(scratch)})
unzip -qq {q(outer)} -d "$d"
while :; do
  found=$(find "$d" -type f \\( -iname '*.zip' -o -iname '*.tgz' -o -iname '*.tar.gz' \\))
  [ -n "$found" ] || break
  printf '%s\\n' "$found" | while IFS= read -r a; do
    mkdir "$a.d"
    case "$a" in
      *.[zZ][iI][pP]) unzip -qq "$a" -d "$a.d" ;;
      *) tar -xzf "$a" -C "$a.d" ;;
    esac
    rm "$a"
    mv "$a.d" "$a"
  done
done
exec {q(gavrel)} "$d" {q(names)} {q(work)}
"""
    return [shutil.which("sh"), "-c", script]


def report_lines(command, work):
    """Runs the command once, which must succeed; returns the report's
    line count (none when nothing was found)."""
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{shlex.join(command)[:200]} ended with status {done.returncode}:\n{done.stderr}")
    try:
        with open(f"{work}/Message.dat", "rb") as report:
            return len(report.read().splitlines())
    except FileNotFoundError:
        return 0


def compare(title, entries, before, after, root, names, tmp, pairs):
    works = [f"{tmp}/work-before", f"{tmp}/work-after"]
    commands = [[gavrel, root, names, work] for gavrel, work in zip((before, after), works)]
    found = [report_lines(c, w) for c, w in zip(commands, works)]
    b, a = paired(commands, pairs)
    row = {"before": statistics.median(b), "after": statistics.median(a), "ratio": median_ratio(a, b),
           "before_peak": peak_mib(commands[0]), "after_peak": peak_mib(commands[1]), "found": found}
    row["peak_ratio"] = row["after_peak"] / row["before_peak"]
    print(f"| {title} | {entries:,} | {row['before'] * 1000:.2f} | {row['after'] * 1000:.2f} "
          f"| {row['ratio']:.2f} | {row['before_peak']:.1f} | {row['after_peak']:.1f} "
          f"| {row['peak_ratio']:.2f} |", flush=True)
    return row


def main():
    options = two_builds()
    before, after = options.before, options.after
    # The same content on every run.
    rng = random.Random(20000)
    with tempfile.TemporaryDirectory(prefix="gavrel-inner-") as tmp:
        names = f"{tmp}/list.txt"
        with open(names, "w") as f:
            f.write("\n".join(NAMES) + "\n")
        for work in ("work-before", "work-after", "work-place", "work-unpack"):
            os.makedirs(f"{tmp}/{work}")
        print(f"{options.pairs} paired runs, medians; times in ms, peaks in MiB\n")
        print("| tree | files | before | after | after / before | before peak | after peak "
              "| peak after / before |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        root = f"{tmp}/files"
        many_files(root, rng)
        rows = {"files": compare(f"{FOLDERS} folders of {PER_FOLDER:,} files with content",
                                 FOLDERS * PER_FOLDER, before, after, root, names, tmp, options.pairs)}
        subprocess.run(["rm", "-rf", root], check=True)
        sample_files = sum(len(files) for _, _, files in os.walk(SAMPLE))
        rows["sample"] = compare("examples/upload", sample_files, before, after, SAMPLE, SUSPECTS,
                                 tmp, options.pairs)

        outer, members = typical_upload(tmp, rng)
        scratch = f"{tmp}/unpacked"
        os.makedirs(scratch)
        in_place = [after, outer, SUSPECTS, f"{tmp}/work-place"]
        unpack = unpack_and_scan(outer, scratch, after, SUSPECTS, f"{tmp}/work-unpack")
        found = [report_lines(in_place, f"{tmp}/work-place"), report_lines(unpack, f"{tmp}/work-unpack")]
        p, u = paired([in_place, unpack], options.pairs)
        upload = {"place": statistics.median(p), "unpack": statistics.median(u), "ratio": median_ratio(u, p),
                  "place_peak": peak_mib(in_place), "unpack_peak": peak_mib(unpack), "found": found}
        print("\n| upload | members | after in place | unzip, tar + scan | unpack / in place "
              "| peak in place | peak unpack + scan |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        print(f"| zip with DISK1.ZIP and SRC.TGZ | {members:,} | {upload['place'] * 1000:.2f} "
              f"| {upload['unpack'] * 1000:.2f} | {upload['ratio']:.2f} | {upload['place_peak']:.1f} "
              f"| {upload['unpack_peak']:.1f} |")
    report_goals(rows, upload)
    return 0


def report_goals(rows, upload):
    print()
    files = rows["files"]
    for what, ratio in (("time", files["ratio"]), ("peak memory", files["peak_ratio"])):
        print(f"20,000 files, {what} after / before: {ratio:.2f} "
              + ("(goal met)" if ratio <= GOAL else f"(goal missed: more than {GOAL})"))
    print(f"sample upload: after / before {rows['sample']['ratio']:.2f} in time, "
          f"{rows['sample']['peak_ratio']:.2f} in peak memory")
    for title, row in rows.items():
        if row["found"][0] != row["found"][1]:
            print(f"note: the reports differ on {title}: {row['found'][0]} lines before, {row['found'][1]} after")
    print(f"typical upload: in place {upload['place'] * 1000:.2f} ms, unpacking and scanning "
          f"{upload['ratio']:.1f} times that")
    place, unpacked = upload["found"]
    if place != unpacked:
        print(f"note: in place the after build reported {place} lines, on the unpacked folder {unpacked}: "
              "it does not scan the inner archives")


if __name__ == "__main__":
    sys.exit(main())
