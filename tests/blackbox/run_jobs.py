#!/usr/bin/env python3
"""One look at each file or many at once: uploads of thousands of files
(plain files, empty ones, programs with and without an archive's mark,
archives, links, pipes, a file that can't be read) scanned with
GAVREL_JOBS=1 and with the machine's count give the same console,
standard error, work folder and status, byte for byte; with
--refused-ring-shim, so do the machine's count where the kernel refuses
io_uring (the threads then look with plain calls). gavrel.exe runs
under Wine (--windows), on uploads without the links and pipes, which
Wine shows as the files they lead to. Prints one line a check and
"N passed, N failed, N skipped".

  run_jobs.py PROGRAM [--jobs N] [--refused-ring-shim LIB] [--only NAME]
  run_jobs.py --windows gavrel.exe --wine-prefix DIR [--jobs N] [--only NAME]"""

import argparse
import io
import os
import random
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from harness.summary import Check, Summary, add_only, chosen, nothing_ran, run_cases  # noqa: E402
from harness.wine import start_wine, stop_wine, windows_path, wine_env, wine_program  # noqa: E402

LIST = b"HACKER\nKEYGEN\nCRACK\n"
WINE_PREFIX = None  # the program is gavrel.exe, run under Wine on this prefix


def small_zip(names):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as zip_file:
        for name in names:
            zip_file.writestr(name, b"MZ" + bytes(40))
    return data.getvalue()


def mixed_upload(root, folders, files, seed):
    """`folders` folders of `files` files each, of every kind the look tells apart."""
    rng = random.Random(seed)
    inner = small_zip(["TOOLS/HACKER.EXE", "README.TXT"])
    for f in range(folders):
        folder = os.path.join(root, f"DISK{f:02d}")
        os.makedirs(folder)
        for i in range(files):
            kind = rng.randrange(12)
            name = os.path.join(folder, f"F{i:04d}")
            if kind == 0:
                open(name + ".TXT", "wb").close()
            elif kind == 1:
                open(name + ".EXE", "wb").write(b"MZ" + rng.randbytes(rng.randrange(10, 3000)))
            elif kind == 2:
                # A self-extractor: a program with a zip after it.
                open(name + ".EXE", "wb").write(b"MZ" + bytes(600) + inner)
            elif kind == 3 and i % 97 == 0:
                open(name + ".ZIP", "wb").write(inner)
            elif kind == 4 and i % 89 == 0 and WINE_PREFIX is None:
                os.symlink("/etc/passwd", name + ".LNK")
            elif kind == 5 and i % 113 == 0 and WINE_PREFIX is None:
                os.mkfifo(name + ".FIF")
            elif kind == 6 and i % 131 == 0:
                open(name + ".BAD", "wb").write(b"locked")
                os.chmod(name + ".BAD", 0)
            elif kind == 7 and i % 50 == 0:
                open(os.path.join(folder, f"HACKER{i:02d}.EXE"), "wb").write(b"MZ")
                open(os.path.join(folder, "KEYGEN.COM"), "wb").write(b"\xe9")
            else:
                open(name + ".DAT", "wb").write(rng.randbytes(rng.randrange(1, 8192)))
        if f % 3 == 0:
            open(os.path.join(folder, "FILE_ID.DIZ"), "wb").write(f"disk {f}\r\n".encode())


def archives_past_a_bound(root):
    """A folder of zips read ahead by several readers, whose inner
    archives pass the run's bound of 400 MiB decompressed part-way: the
    bound is reached where one reader would reach it."""
    os.makedirs(root)
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as zip_file:
        zip_file.writestr("TOOLS/HACKER.EXE", b"MZ")
        zip_file.writestr("ZEROS.BIN", bytes(50 << 20))
    outer = io.BytesIO()
    with zipfile.ZipFile(outer, "w", zipfile.ZIP_DEFLATED) as zip_file:
        zip_file.writestr("DISK.ZIP", inner.getvalue())
        zip_file.writestr("CRACK.COM", b"\xe9")
    for i in range(12):
        open(os.path.join(root, f"GAME{i:02d}.ZIP"), "wb").write(outer.getvalue())
    for i in range(60):
        open(os.path.join(root, f"NOTE{i:02d}.TXT"), "wb").write(b"plain text\r\n")


def bound_reached_alike(program, jobs, refusal):
    def check():
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "list.txt"), "wb") as f:
                f.write(LIST)
            root = os.path.join(tmp, "upload")
            archives_past_a_bound(root)
            one = run(program, root, tmp, 1)
            problems = compared(one, program, root, tmp, jobs, refusal, tail=True)
            if one[0] != 2 or b"more than 400 MiB decompressed" not in one[2]:
                problems.append(f"the bound was not reached: status {one[0]}, {one[2][-300:]!r}")
            return problems
    return check


def run(program, root, tmp, jobs, refusal=None):
    """Status, console, standard error and work folder of one run; with
    `refusal` (the shim and the error), the kernel refuses io_uring."""
    work = tempfile.mkdtemp(dir=tmp, prefix="work-")
    args = [root, os.path.join(tmp, "list.txt"), work]
    if WINE_PREFIX is None:
        env = dict(os.environ, GAVREL_JOBS=str(jobs))
        env.pop("GAVREL_IO_URING", None)
        if refusal is not None:
            shim, error = refusal
            env.update(LD_PRELOAD=" ".join(filter(None, [shim, os.environ.get("LD_PRELOAD")])),
                       ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
                       GAVREL_TEST_RING_REFUSAL=error, GAVREL_TEST_RING_REPORT=os.path.join(tmp, "ring-report"))
        command = [program] + args
    else:
        env = dict(wine_env(WINE_PREFIX), GAVREL_JOBS=str(jobs))
        command = [wine_program(), program] + [windows_path(arg) for arg in args]
    done = subprocess.run(command, capture_output=True, env=env, timeout=600, stdin=subprocess.DEVNULL)
    left = {name: open(os.path.join(work, name), "rb").read() for name in sorted(os.listdir(work))}
    shown = windows_path(work) if WINE_PREFIX is not None else work
    return done.returncode, done.stdout, done.stderr.replace(shown.encode(), b"WORK"), left


def compared(one, program, root, tmp, jobs, refusal, tail=False):
    """What differs from `one` with `jobs` jobs, and with them where the
    kernel refuses io_uring when `refusal` is given."""
    shown = (lambda text: str(text)[-300:]) if tail else (lambda text: str(text)[:300])
    runs = [(f"{jobs} jobs", run(program, root, tmp, jobs))]
    if refusal is not None:
        report = os.path.join(tmp, "ring-report")
        runs.append((f"{jobs} jobs without io_uring", run(program, root, tmp, jobs, refusal)))
        said = open(report).read() if os.path.exists(report) else ""
        if said != f"refused io_uring_setup: {refusal[1]}\n":
            return [f"the kernel did not refuse io_uring to the run: {said!r}"]
    problems = []
    for how, many in runs:
        for title, a, b in zip(("status", "console", "standard error", "work folder"), one, many):
            if a != b:
                problems.append(f"{title} differs with {how}: {shown(a)} against {shown(b)}")
    return problems


def same_whatever_the_jobs(program, jobs, folders, files, zipped, refusal):
    def check():
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "list.txt"), "wb") as f:
                f.write(LIST)
            root = os.path.join(tmp, "upload")
            mixed_upload(root, folders, files, seed=folders * files)
            if zipped:
                outer = os.path.join(tmp, "UPLOAD.ZIP")
                subprocess.run(["zip", "-qry", outer, "."], cwd=root, check=True)
                root = outer
            one = run(program, root, tmp, 1)
            problems = compared(one, program, root, tmp, jobs, refusal)
            member = b"TOOLS\\HACKER.EXE" if WINE_PREFIX is not None else b"TOOLS/HACKER.EXE"
            if b"KEYGEN.COM: listed" not in one[2] or member + b": listed" not in one[2]:
                problems.append(f"the upload was not scanned as made: status {one[0]}, {one[2][-300:]!r}")
            return problems
    return check


def main():
    global WINE_PREFIX
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("--windows", help="gavrel.exe, run under Wine")
    parser.add_argument("--wine-prefix", help="with --windows: the Wine prefix to make and use")
    parser.add_argument("--jobs", type=int, default=max(2, os.cpu_count() or 2))
    parser.add_argument("--refused-ring-shim", help="the test library through which the kernel refuses io_uring")
    add_only(parser)
    options = parser.parse_args()
    if (options.program is None) == (options.windows is None):
        parser.error("give PROGRAM or --windows gavrel.exe")
    program = os.path.abspath(options.program or options.windows)
    shim = options.refused_ring_shim and os.path.abspath(options.refused_ring_shim)
    # A kernel without io_uring says ENOSYS; one where it is disabled, or a filter, EPERM.
    enosys, eperm = ((shim, "ENOSYS"), (shim, "EPERM")) if shim and options.windows is None else (None, None)
    jobs = options.jobs
    checks = [
        Check("a folder of 5,000 files", same_whatever_the_jobs(program, jobs, 1, 5000, False, enosys)),
        Check("40 folders of 150 files", same_whatever_the_jobs(program, jobs, 40, 150, False, eperm)),
        Check("8 folders of 400 files, as a zip", same_whatever_the_jobs(program, jobs, 8, 400, True, enosys)),
        Check("archives read ahead past a bound of the run", bound_reached_alike(program, jobs, eperm)),
    ]
    checks = chosen(parser, checks, options.only)
    if options.windows is None:
        return run_cases(checks, lambda check: check.run())
    if wine_program() is None:
        return nothing_ran("Wine is not installed (apt-get install wine64); no Windows check ran")
    if not options.wine_prefix:
        parser.error("--windows needs --wine-prefix")
    WINE_PREFIX = options.wine_prefix
    started = start_wine(WINE_PREFIX, program)
    if started:
        summary = Summary()
        summary.record("Wine starting", started)
        return summary.close()
    try:
        return run_cases(checks, lambda check: check.run())
    finally:
        stop_wine(WINE_PREFIX)


if __name__ == "__main__":
    sys.exit(main())
