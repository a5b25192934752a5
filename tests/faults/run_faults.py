#!/usr/bin/env python3
"""Fault injection on real files: a full disk, a read-only work folder, a
list that fails after opening, and a tree that changes during the walk.

    run_faults.py PROGRAM

Prints a line a check and "N passed, N failed"; a check that needs what
this machine does not allow (a private mount) says so and is skipped."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from run_cases import unprivileged  # noqa: E402

LINE = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"


class Skip(Exception):
    pass


def folder_with(tmp, name, mode=0o755):
    path = os.path.join(tmp, name)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


def hackers(root, count):
    for i in range(count):
        os.makedirs(f"{root}/D{i:03d}")
        open(f"{root}/D{i:03d}/HACKER.EXE", "w").close()


def run(program, args, prefix=()):
    done = subprocess.run(list(prefix) + [program] + args, capture_output=True, timeout=120)
    if done.returncode < 0:
        raise AssertionError(f"killed by signal {-done.returncode}")
    return done


def full_disk(program, tmp):
    """The report fills a tiny file system: status 2, and every byte that
    reached the disk stays, a prefix of the whole report."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        raise Skip("needs root and unshare to mount a private tmpfs")
    root, work, out = folder_with(tmp, "root"), folder_with(tmp, "work"), folder_with(tmp, "out")
    hackers(root, 300)  # 300 lines, about 15 KiB
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\n")
    script = ('mount -t tmpfs -o size=8k tmpfs "$3" || exit 99; '
              '"$0" "$1" "$2" "$3" >/dev/null; echo $? > "$4/status"; cp -a "$3/." "$4/"')
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                           program, root, f"{tmp}/list.txt", work, out], capture_output=True, timeout=120)
    if done.returncode == 99 or not os.path.exists(f"{out}/status"):
        raise Skip(f"mounting a tmpfs is not allowed here: {done.stderr.decode(errors='replace').strip()}")
    status = int(open(f"{out}/status").read())
    assert status == 2, f"status {status}, want 2"
    report = open(f"{out}/Message.dat", "rb").read()
    assert 0 < len(report) < 300 * len(LINE), f"report of {len(report)} bytes"
    assert (LINE * 300).startswith(report), "the report is not what was written"


def read_only_work(program, tmp):
    """A work folder that can't be written: status 2, nothing created."""
    prefix = unprivileged()
    if prefix is None:
        raise Skip("running as root and no setpriv to drop it")
    root = folder_with(tmp, "root")
    hackers(root, 3)
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\n")
    work = folder_with(tmp, "work", 0o555)
    done = run(program, [root, f"{tmp}/list.txt", work], prefix)
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert os.listdir(work) == [], os.listdir(work)


def description_cannot_be_written(program, tmp):
    """The description copy can't be created: status 2, the report stays."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    hackers(root, 1)
    with open(f"{root}/FILE_ID.DIZ", "w") as f:
        f.write("about\n")
    os.mkdir(f"{work}/FILE_ID.DIZ")  # a folder where the copy would go
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\n")
    done = run(program, [root, f"{tmp}/list.txt", work])
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert open(f"{work}/Message.dat", "rb").read() == LINE


def list_fails_after_opening(program, tmp):
    """A list that opens but can't be read (reading /proc/self/mem at
    offset 0 fails): the run goes on with no names and ends with status 2."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    hackers(root, 2)
    done = run(program, [root, "/proc/self/mem", work])
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert os.listdir(work) == [], os.listdir(work)


def tree_changes_during_the_walk(program, tmp):
    """Folders vanish and come back as links to a folder outside the scan
    root while the walk runs: no crash, nothing outside is ever read, and a
    walk that missed a folder never ends with status 0."""
    root, work, outside = folder_with(tmp, "root"), folder_with(tmp, "work"), folder_with(tmp, "outside")
    for i in range(40):
        os.makedirs(f"{root}/D{i:02d}/INNER")
        for f in range(30):
            open(f"{root}/D{i:02d}/INNER/F{chr(65 + f // 26)}{chr(65 + f % 26)}.TXT", "w").close()
    open(f"{outside}/OUTSIDE.EXE", "w").close()
    with open(f"{outside}/FILE_ID.DIZ", "w") as f:
        f.write("secret\n")
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("OUTSIDE\nFAA\n")
    stop = threading.Event()

    def meddle():
        rng = random.Random(1)
        while not stop.is_set():
            victim = f"{root}/D{rng.randrange(40):02d}"
            aside = f"{tmp}/aside"
            try:
                os.rename(victim, aside)
                os.symlink(outside, victim)
                os.unlink(victim)
                os.rename(aside, victim)
            except OSError:
                pass

    helper = threading.Thread(target=meddle)
    helper.start()
    statuses = set()
    try:
        for _ in range(40):
            done = run(program, [root, f"{tmp}/list.txt", work])
            statuses.add(done.returncode)
            assert done.returncode in (0, 2), f"status {done.returncode}"
            report = open(f"{work}/Message.dat", "rb").read() if os.path.exists(f"{work}/Message.dat") else b""
            assert b"OUTSIDE" not in report, "read an entry outside the scan root"
            assert not os.path.exists(f"{work}/FILE_ID.DIZ"), "copied a description from outside"
            if done.returncode == 0:
                # A folder the walk entered was scanned whole; one that was
                # away or a link when its parent was read is only an entry.
                entered = done.stdout.count(b"\\INNER\\..")
                found = report.count(b"List [FAA] found [FAA.TXT]")
                assert found == entered, f"status 0, but {entered} folders entered and {found} scanned"
    finally:
        stop.set()
        helper.join()
    print(f"      statuses seen: {sorted(statuses)}")


CHECKS = [full_disk, read_only_work, description_cannot_be_written, list_fails_after_opening,
          tree_changes_during_the_walk]


def main():
    program = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for check in CHECKS:
        tmp = tempfile.mkdtemp(prefix="gavrel-fault-")
        os.chmod(tmp, 0o755)
        try:
            check(program, tmp)
            print(f"ok    {check.__name__}")
            passed += 1
        except Skip as skip:
            print(f"skip  {check.__name__}: {skip}")
        except AssertionError as problem:
            print(f"FAIL  {check.__name__}: {problem}")
            failed += 1
        finally:
            subprocess.run(["chmod", "-R", "u+rwX", tmp], check=False)
            shutil.rmtree(tmp)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
