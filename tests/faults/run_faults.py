#!/usr/bin/env python3
"""Fault injection on real files: a full disk, a read-only work folder,
description copies that fail, a list that fails after opening, trees
that change during the walk, pipes, devices and sockets named like
descriptions, descriptions that fail to read or are swapped before their
open, and a work folder tampered with after the clean-up.

    run_faults.py PROGRAM --descriptor-shim LIB --folder-shim LIB --opens-shim LIB
                  --read-failure-shim LIB --tampering-shim LIB --missing-library-shim LIB
                  [--lacking-library LIB] [--only NAME]

Prints a line a check and "N passed, N failed, N skipped"; a check that needs what
this machine does not allow (a private mount) says so and is skipped.
Every run through `run` also fails when the program leaves a descriptor
open at its exit."""

import argparse
import functools
import os
import random
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tarfile
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.finds import reasons  # noqa: E402
from harness.probes import Probes  # noqa: E402
from harness.processes import unprivileged  # noqa: E402
from harness.summary import Check, Skip, add_only, chosen, run_checks  # noqa: E402

LINE = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
DESCRIPTIONS = ("FILE_ID.DIZ", "DESC.SDI")
probes = None  # set by main
LACKING_LIBRARY = None  # set by main
CODECLESS_LIBRARY = None  # set by main


def folder_with(tmp, name, mode=0o755):
    path = os.path.join(tmp, name)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


def hackers(root, count):
    for i in range(count):
        os.makedirs(f"{root}/D{i:03d}")
        open(f"{root}/D{i:03d}/HACKER.EXE", "w").close()


def run(program, args, prefix=(), before_exec=None, **settings):
    """Runs the program with the descriptor count and the test libraries
    `settings` ask for (see Probes.start); returns the finished process
    and, with `opens_under`, the opens that were not allowed, else what
    the libraries counted."""
    probe = probes.start(**settings)
    try:
        done = subprocess.run(list(prefix) + [program] + args, capture_output=True, timeout=120,
                              env=probe.env, preexec_fn=before_exec)
        if done.returncode < 0:
            raise AssertionError(f"killed by signal {-done.returncode}")
        problems = probe.descriptor_problems()
        assert not problems, problems[0]
        if "opens_under" in settings:
            return done, probe.open_problems()
        counts = probe.folder_counts()
        counts.update({"read failures": probe.read_failures(), "tampered": probe.tampered()})
        return done, counts
    finally:
        probe.close()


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
    done, _ = run(program, [root, f"{tmp}/list.txt", work], prefix)
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert os.listdir(work) == [], os.listdir(work)


def with_descriptions(root, tmp, big=None):
    """Both description files in `root` ("about NAME"), `big` made larger
    than the file-size limit below; a list that finds one HACKER."""
    hackers(root, 1)
    for name in DESCRIPTIONS:
        with open(f"{root}/{name}", "w") as f:
            f.write(f"about {name}\n" * (20000 if name == big else 1))
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\n")


def the_other_copy_is_whole(work, name):
    (other,) = [d for d in DESCRIPTIONS if d != name]
    with open(f"{work}/{other}", "rb") as f:
        assert f.read() == f"about {other}\r\n".encode(), f"the copy of {other} is not whole"


def description_cannot_be_written(name, program, tmp):
    """The copy of `name` can't be created: status 2, the report and the
    other description's copy are whole."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    with_descriptions(root, tmp)
    os.mkdir(f"{work}/{name}")  # a folder where the copy would go
    done, _ = run(program, [root, f"{tmp}/list.txt", work])
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    assert os.path.isdir(f"{work}/{name}"), "the folder in the copy's way is gone"
    the_other_copy_is_whole(work, name)


FILE_SIZE_LIMIT = 16384


def limit_file_size():
    # Over the limit a write fails with EFBIG instead of ending the program.
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def description_copy_cut_short(name, program, tmp):
    """The copy of `name` can't be written whole (it outgrows the file-size
    limit): status 2 and no partial copy; the report and the other copy
    are whole."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    with_descriptions(root, tmp, big=name)
    assert os.path.getsize(f"{root}/{name}") > FILE_SIZE_LIMIT
    done, _ = run(program, [root, f"{tmp}/list.txt", work], before_exec=limit_file_size)
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    left = sorted(os.listdir(work))
    assert name.lower() not in [n.lower() for n in left], f"a partial copy is left: {left}"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    the_other_copy_is_whole(work, name)


def list_fails_after_opening(program, tmp):
    """A list that opens but can't be read (reading /proc/self/mem at
    offset 0 fails): the run goes on with no names and ends with status 2."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    hackers(root, 2)
    done, _ = run(program, [root, "/proc/self/mem", work])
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
            done, _ = run(program, [root, f"{tmp}/list.txt", work])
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


def two_letters(i):
    return chr(65 + i // 26) + chr(65 + i % 26)


def folder_comes_and_goes(present_at_start, program, tmp):
    """Forty folders that stay, each with its own listed file, and a folder
    that sorts before them and comes and goes each time the program has
    read a folder to its end, so between every two restarts of the scan
    root's search: each of the forty is entered once and yields its one
    report line, never none and never two."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    names = [f"H{two_letters(i)}" for i in range(40)]
    for i, name in enumerate(names):
        os.makedirs(f"{root}/S{two_letters(i)}")
        open(f"{root}/S{two_letters(i)}/{name}.EXE", "w").close()
    comer = f"{root}/AAA"
    if present_at_start:
        os.mkdir(comer)
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("\n".join(names) + "\n")
    done, counts = run(program, [root, f"{tmp}/list.txt", work], folders_under=root, flip=comer)
    assert counts.get("flips", 0) > 40, f"folder reads seen: {counts}; the program reads folders past the shim"
    assert done.returncode in (0, 2), f"status {done.returncode}"
    report = open(f"{work}/Message.dat", "rb").read() if os.path.exists(f"{work}/Message.dat") else b""
    want = sorted(f"List [{n}] found [{n}.EXE] (Gavrel-Report)\r\n".encode() for n in names)
    got = sorted(report.splitlines(keepends=True))
    assert got == want, f"report lines missing: {sorted(set(want) - set(got))}, extra: {len(got) - len(want)}"
    for i in range(40):
        entered = done.stdout.count(f"\\S{two_letters(i)}\\..".encode())
        assert entered == 1, f"S{two_letters(i)} entered {entered} times"


def blocked_in_open(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read().strip() == "wait_for_partner"
    except OSError:
        return False


def one_listed_file(root, tmp):
    """A HACKER.EXE in `root` and a list that finds it."""
    open(f"{root}/HACKER.EXE", "w").close()
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\n")


def pipe_with_a_blocked_writer(program, tmp):
    """A pipe named FILE_ID.DIZ whose writer waits in its open for a reader:
    any open of the pipe for reading would let it go on. It must still be
    waiting after the run, which opened nothing but files and folders."""
    prefix = unprivileged() or []
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work", 0o777)
    one_listed_file(root, tmp)
    pipe = f"{root}/FILE_ID.DIZ"
    os.mkfifo(pipe)
    writer = subprocess.Popen(["sh", "-c", 'exec 3>"$0"; echo released', pipe], stdout=subprocess.PIPE)
    try:
        for _ in range(1000):
            if blocked_in_open(writer.pid):
                break
            time.sleep(0.01)
        else:
            raise Skip("could not see the writer wait in its open (no /proc/PID/wchan)")
        done, problems = run(program, [root, f"{tmp}/list.txt", work], prefix, opens_under=root)
        # A writer let go ends at once; give it the time it would need.
        try:
            writer.wait(timeout=0.5)
        except subprocess.TimeoutExpired:
            pass
        assert writer.poll() is None and blocked_in_open(writer.pid), "the pipe's writer was let go: it was opened"
        assert not problems, problems
        assert done.returncode == 0, f"status {done.returncode}, want 0"
        assert sorted(os.listdir(work)) == ["Message.dat"], sorted(os.listdir(work))
    finally:
        writer.kill()
        writer.wait()


def bind_socket(path):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.close()


def special_files_are_never_opened(program, tmp):
    """A character device named DESC.SDI, a socket named FILE_ID.DIZ, and
    pipes, devices and links named like descriptions deeper down: listed
    like any entry, never opened, no copy."""
    if os.geteuid() != 0:
        raise Skip("needs root to make a device node")
    prefix = unprivileged() or []
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work", 0o777)
    os.makedirs(f"{root}/SUB/DEEPER")
    one_listed_file(root, tmp)
    null = os.makedev(1, 3)
    os.mknod(f"{root}/DESC.SDI", 0o666 | stat.S_IFCHR, null)
    bind_socket(f"{root}/FILE_ID.DIZ")
    os.mkfifo(f"{root}/SUB/desc.sdi")
    os.mknod(f"{root}/SUB/file_id.diz", 0o666 | stat.S_IFCHR, null)
    with open(f"{tmp}/secret", "w") as f:
        f.write("the board's user file\n")
    os.symlink(f"{tmp}/secret", f"{root}/SUB/DEEPER/FILE_ID.DIZ")
    os.mkfifo(f"{root}/SUB/DEEPER/HACKER.EXE")
    done, problems = run(program, [root, f"{tmp}/list.txt", work], prefix, opens_under=root)
    assert done.returncode == 0, f"status {done.returncode}, want 0"
    assert not problems, problems
    report = open(f"{work}/Message.dat", "rb").read()
    assert report == b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n" * 2, report
    assert sorted(os.listdir(work)) == ["Message.dat"], sorted(os.listdir(work))


def description_read_fails(name, program, tmp):
    """The disk fails while `name` is read, after 4 KiB of it: status 2, a
    reason naming it on standard error, no partial copy; the report and
    the other description's copy are whole."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    with_descriptions(root, tmp, big=name)
    done, counts = run(program, [root, f"{tmp}/list.txt", work], failing_reads=(name, 4096))
    assert counts.get("read failures", 0) > 0, "no read failed: the program reads files past the shim"
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    left = sorted(os.listdir(work))
    assert name.lower() not in [n.lower() for n in left], f"a partial copy is left: {left}"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    the_other_copy_is_whole(work, name)
    want = f"gavrel: {root}/{name}: the description could not be read whole: Input/output error\n"
    assert reasons(done.stderr) == want.encode(), f"standard error: want {want!r}, got {done.stderr!r}"


def description_swapped_before_its_open(program, tmp):
    """Between the program's look at FILE_ID.DIZ and its open, the file is
    replaced by another regular file (one the upload's author may not
    read, say): the file opened is not the one looked at, so no copy is
    made from it."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    with_descriptions(root, tmp)
    swapped_in = f"{tmp}/swapped-in"
    with open(swapped_in, "w") as f:
        f.write("the board's user file\n")
    done, counts = run(program, [root, f"{tmp}/list.txt", work],
                       tampering={"BEFORE_OPENING": "FILE_ID.DIZ", "REPLACE_WITH": swapped_in})
    assert counts.get("tampered", 0) == 1, "nothing was swapped: the program opens files past the shim"
    assert done.returncode in (0, 2), f"status {done.returncode}"
    copy = f"{work}/FILE_ID.DIZ"
    assert not os.path.exists(copy) or b"user file" not in open(copy, "rb").read(), "copied the swapped-in file"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    the_other_copy_is_whole(work, "FILE_ID.DIZ")


DESCRIPTION_LIMIT = 65536


def description_read_no_further_than_the_bound(program, tmp):
    """A FILE_ID.DIZ of 100,000 letters whose reads fail past its first
    65,536 bytes: the copy holds those, no read failed, status 0, nothing
    on standard error."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    with_descriptions(root, tmp)
    text = bytes(65 + i % 26 for i in range(100000))
    with open(f"{root}/FILE_ID.DIZ", "wb") as f:
        f.write(text)
    done, counts = run(program, [root, f"{tmp}/list.txt", work], failing_reads=("FILE_ID.DIZ", DESCRIPTION_LIMIT))
    assert counts.get("read failures", 0) == 0, "the program read FILE_ID.DIZ past the 65,536 bytes it copies"
    assert done.returncode == 0, f"status {done.returncode}, want 0"
    assert reasons(done.stderr) == b"", done.stderr
    assert open(f"{work}/FILE_ID.DIZ", "rb").read() == text[:DESCRIPTION_LIMIT], "the copy is not the first 65,536"


def outside_file(tmp):
    path = f"{tmp}/outside/user-file"
    folder_with(tmp, "outside", 0o777)
    with open(path, "w") as f:
        f.write("the board's user file\n")
    os.chmod(path, 0o666)  # so a hard link to it may be made, and a write through it would land
    return path


def output_planted_after_the_clean_up(output, program, tmp):
    """Right after the clean-up removed `output` from the work folder, a
    hard link of that name to a file outside is planted there: the program
    does not write through it (the outside file stays as it was), tells
    why on standard error and ends with status 2."""
    prefix = unprivileged() or []
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work", 0o777)
    with_descriptions(root, tmp)
    for name in ("Message.dat", *DESCRIPTIONS):
        with open(f"{work}/{name}", "w") as f:
            f.write("an earlier run's\n")
        os.chmod(f"{work}/{name}", 0o666)
    target = outside_file(tmp)
    done, counts = run(program, [root, f"{tmp}/list.txt", work], prefix,
                       tampering={"AFTER_REMOVING": output, "PLANT_LINK": target})
    assert counts.get("tampered", 0) == 1, "nothing was planted: the program removes files past the shim"
    with open(target) as f:
        assert f.read() == "the board's user file\n", "the file outside the work folder was written"
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    what = "the report" if output == "Message.dat" else "the description copy"
    want = f"gavrel: {work}/{output}: cannot create {what}: File exists\n"
    assert reasons(done.stderr) == want.encode(), f"standard error: want {want!r}, got {done.stderr!r}"


def work_swapped_for_a_link(program, tmp):
    """Right after the clean-up the work folder is renamed and a link to
    another folder takes its name: the report and the copies go into the
    folder that was given, nothing into the link's target."""
    prefix = unprivileged() or []
    root = folder_with(tmp, "root")
    box = folder_with(tmp, "box", 0o777)  # so the program's user may rename the work folder
    work, elsewhere = folder_with(box, "work", 0o777), folder_with(tmp, "elsewhere", 0o777)
    with_descriptions(root, tmp)
    with open(f"{work}/desc.sdi", "w") as f:
        f.write("an earlier run's\n")
    os.chmod(f"{work}/desc.sdi", 0o666)
    done, counts = run(program, [root, f"{tmp}/list.txt", work], prefix,
                       tampering={"AFTER_REMOVING": "desc.sdi", "SWAP_FOLDER": work, "SWAP_TARGET": elsewhere})
    assert counts.get("tampered", 0) == 1, "the folder was not swapped: the program removes files past the shim"
    assert os.listdir(elsewhere) == [], f"written into the link's target: {os.listdir(elsewhere)}"
    assert done.returncode == 0, f"status {done.returncode}, want 0"
    assert open(f"{work}.away/Message.dat", "rb").read() == LINE
    for name in DESCRIPTIONS:
        assert open(f"{work}.away/{name}", "rb").read() == f"about {name}\r\n".encode(), f"{name} not copied"


def archive_library_missing(program, tmp):
    """An archive scanned where libarchive can't be loaded: status 2 and
    the loader's reason, no report; a folder is still scanned."""
    archive, work, root = f"{tmp}/upload.zip", folder_with(tmp, "work"), folder_with(tmp, "root")
    one_listed_file(root, tmp)
    with zipfile.ZipFile(archive, "w") as zip_file:
        zip_file.writestr("HACKER.EXE", b"MZ")
    done, _ = run(program, [archive, f"{tmp}/list.txt", work], missing_library="libarchive.so.13")
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert os.listdir(work) == [], f"left in the work folder: {os.listdir(work)}"
    want = f"gavrel: {archive}: cannot read the scan root: archives can't be read: /nonexistent/gavrel-test/missing.so"
    assert done.stderr.startswith(want.encode()), f"standard error: want {want!r}..., got {done.stderr!r}"
    done, _ = run(program, [root, f"{tmp}/list.txt", work], missing_library="libarchive.so.13")
    assert done.returncode == 0 and reasons(done.stderr) == b"", f"a folder scan: status {done.returncode}, {done.stderr!r}"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    # Only the library tells whether these hold an archive: none is a plain file without it.
    packed = folder_with(tmp, "packed")
    with tarfile.open(f"{packed}/GAME.TGZ", "w:gz") as tar:
        tar.add(f"{root}/HACKER.EXE", arcname="HACKER.EXE")
    with open(f"{packed}/SETUP.EXE", "wb") as f:
        f.write(b"MZ" + bytes(510) + open(archive, "rb").read())
    for name in ("GAME.TGZ", "SETUP.EXE"):
        os.replace(f"{packed}/{name}", f"{root}/{name}")
        done, _ = run(program, [root, f"{tmp}/list.txt", work], missing_library="libarchive.so.13")
        want = f"gavrel: {root}/{name}: cannot read the archive: archives can't be read: "
        assert done.returncode == 2 and want.encode() in done.stderr, \
            f"{name}: status {done.returncode}, want 2 and {want!r}...: {done.stderr!r}"
        os.remove(f"{root}/{name}")


CHECKS = [
    ("full_disk", full_disk),
    ("read_only_work", read_only_work),
    *[(f"description_cannot_be_written {name}", functools.partial(description_cannot_be_written, name))
      for name in DESCRIPTIONS],
    *[(f"description_copy_cut_short {name}", functools.partial(description_copy_cut_short, name))
      for name in DESCRIPTIONS],
    ("list_fails_after_opening", list_fails_after_opening),
    ("tree_changes_during_the_walk", tree_changes_during_the_walk),
    ("folder_comes_and_goes, there at first", functools.partial(folder_comes_and_goes, True)),
    ("folder_comes_and_goes, away at first", functools.partial(folder_comes_and_goes, False)),
    ("pipe_with_a_blocked_writer", pipe_with_a_blocked_writer),
    ("special_files_are_never_opened", special_files_are_never_opened),
    *[(f"description_read_fails {name}", functools.partial(description_read_fails, name)) for name in DESCRIPTIONS],
    *[(f"output_planted_after_the_clean_up {output}", functools.partial(output_planted_after_the_clean_up, output))
      for output in ("Message.dat", *DESCRIPTIONS)],
    ("work_swapped_for_a_link", work_swapped_for_a_link),
    ("description_swapped_before_its_open", description_swapped_before_its_open),
    ("description_read_no_further_than_the_bound", description_read_no_further_than_the_bound),
    ("archive_library_missing", archive_library_missing),
]


def run_with(program, args, more_settings, timeout=120, **settings):
    """As run, with more of the test libraries' settings (`more_settings`,
    their full names) and a time limit: a run that outlasts it fails the
    check instead of holding up the runner. Returns the finished process
    and what the libraries counted."""
    probe = probes.start(**settings)
    try:
        probe.env.update(more_settings)
        try:
            done = subprocess.run([program] + args, capture_output=True, timeout=timeout, env=probe.env)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the run did not end within {timeout} s")
        if done.returncode < 0:
            raise AssertionError(f"killed by signal {-done.returncode}")
        problems = probe.descriptor_problems()
        assert not problems, problems[0]
        counts = probe.folder_counts()
        counts.update({"read failures": probe.read_failures(), "close failures": probe.count(probe.reads, "closes")})
        return done, counts
    finally:
        probe.close()


def folder_read_fails_part_way(in_root, program, tmp):
    """A folder whose read fails after it gave its entries, as a damaged
    one does: it is not scanned as whole; status 2 and the reason. The
    scan root's is no clean upload, and no report."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    hackers(root, 1)
    for name in ("HACKER.EXE", "TOOL.COM"):
        open(f"{root}/{name}", "w").close()
    with open(f"{tmp}/list.txt", "w") as f:
        f.write("HACKER\nTOOL\n")
    failing = root if in_root else f"{root}/D000"
    done, counts = run_with(program, [root, f"{tmp}/list.txt", work], {"GAVREL_TEST_FAIL_PART_WAY": "1"},
                            folders_under=failing)
    assert counts.get("failed", 0) > 0, f"no folder read failed: {counts}; the program reads folders past the shim"
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    if in_root:
        want = f"gavrel: {root}: cannot read the scan root: Input/output error\n"
        assert os.listdir(work) == [], f"left in the work folder: {os.listdir(work)}"
    else:
        want = f"gavrel: {failing}: cannot read the folder: Input/output error\n"
        report = open(f"{work}/Message.dat", "rb").read()
        assert report == LINE + b"List [TOOL] found [TOOL.COM] (Gavrel-Report)\r\n", report
    assert reasons(done.stderr) == want.encode(), f"standard error: want {want!r}, got {done.stderr!r}"


CHECKS += [
    ("folder_read_fails_part_way, a folder", functools.partial(folder_read_fails_part_way, False)),
    ("folder_read_fails_part_way, the scan root", functools.partial(folder_read_fails_part_way, True)),
]


def archive_read_fails(program, tmp):
    """The disk fails while a compressed tar scanned in place is read, past
    its first member: the read ends there, not tried again and again; the
    member before is reported, status 2 and why."""
    source, work = folder_with(tmp, "source"), folder_with(tmp, "work")
    one_listed_file(source, tmp)
    with open(f"{source}/BIG.DAT", "wb") as f:
        f.write(random.Random(1).randbytes(300000))
    archive = f"{tmp}/upload.tgz"
    subprocess.run(["tar", "-czf", archive, "-C", source, "HACKER.EXE", "BIG.DAT"], check=True)
    done, counts = run_with(program, [archive, f"{tmp}/list.txt", work], {"GAVREL_TEST_PREAD_TOO": "1"}, timeout=60,
                            failing_reads=("upload.tgz", 100000))
    assert counts.get("read failures", 0) > 0, "no read failed: the program reads archives past the shim"
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert open(f"{work}/Message.dat", "rb").read() == LINE
    want = f"gavrel: {archive}: the archive can't be read to its end: "
    assert reasons(done.stderr).startswith(want.encode()), f"standard error: want {want!r}..., got {done.stderr!r}"


CHECKS += [("archive_read_fails", archive_read_fails)]


def report_close_fails(program, tmp):
    """Every write of the report succeeds but its close fails, as where the
    disk takes the last write only then: status 2 and why."""
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    one_listed_file(root, tmp)
    done, counts = run_with(program, [root, f"{tmp}/list.txt", work], {"GAVREL_TEST_CLOSE_FAILS_OF": "Message.dat"},
                            failing_reads=("none", 0))
    assert counts.get("close failures", 0) == 1, f"{counts}: the program closes files past the shim"
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    want = f"gavrel: {work}/Message.dat: the report could not be written whole: Input/output error\n"
    assert reasons(done.stderr) == want.encode(), f"standard error: want {want!r}, got {done.stderr!r}"


CHECKS += [("report_close_fails", report_close_fails)]


def archive_library_lacks_a_function(program, tmp):
    """A libarchive that lacks the last function the program looks up, as
    an older build would: status 2, "archives can't be read" and the
    loader's reason, and no call into it."""
    if LACKING_LIBRARY is None:
        raise Skip("no --lacking-library given")
    archive, work = f"{tmp}/upload.zip", folder_with(tmp, "work")
    one_listed_file(folder_with(tmp, "root"), tmp)
    with zipfile.ZipFile(archive, "w") as zip_file:
        zip_file.writestr("HACKER.EXE", b"MZ")
    done, _ = run_with(program, [archive, f"{tmp}/list.txt", work], {"GAVREL_TEST_LIBRARY_INSTEAD": LACKING_LIBRARY},
                       missing_library="libarchive.so.13")
    assert done.returncode == 2, f"status {done.returncode}, want 2"
    assert os.listdir(work) == [], f"left in the work folder: {os.listdir(work)}"
    want = f"gavrel: {archive}: cannot read the scan root: archives can't be read: "
    assert reasons(done.stderr).startswith(want.encode()) and b"archive_filter_bytes" in done.stderr, \
        f"standard error: want {want!r}... naming archive_filter_bytes, got {done.stderr!r}"


CHECKS += [("archive_library_lacks_a_function", archive_library_lacks_a_function)]


def archive_library_without_a_compression(program, tmp):
    """A libarchive built without bzip2, which would run an outside bzip2
    for it: a bzip2 stream in the upload is never offered to it, and is
    status 2 with the reason, never a clean file."""
    if CODECLESS_LIBRARY is None:
        raise Skip("no --codecless-library given")
    root, work = folder_with(tmp, "root"), folder_with(tmp, "work")
    one_listed_file(folder_with(tmp, "packed"), tmp)
    with tarfile.open(f"{root}/GAME.TBZ", "w:bz2") as tar:
        tar.add(f"{tmp}/packed", arcname=".")
    done, _ = run_with(program, [root, f"{tmp}/list.txt", work], {"GAVREL_TEST_LIBRARY_INSTEAD": CODECLESS_LIBRARY},
                       missing_library="libarchive.so.13")
    assert done.returncode == 2, f"status {done.returncode}, want 2: {done.stderr!r}"
    want = f"gavrel: {root}/GAME.TBZ: cannot read the archive: compressed with bzip2, which this build can't decompress"
    assert want.encode() in done.stderr, f"standard error: want {want!r}, got {done.stderr!r}"


CHECKS += [("archive_library_without_a_compression", archive_library_without_a_compression)]


def main():
    global probes
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--descriptor-shim", required=True)
    parser.add_argument("--folder-shim", required=True)
    parser.add_argument("--opens-shim", required=True)
    parser.add_argument("--read-failure-shim", required=True)
    parser.add_argument("--tampering-shim", required=True)
    parser.add_argument("--missing-library-shim", required=True)
    parser.add_argument("--lacking-library")
    parser.add_argument("--codecless-library")
    add_only(parser)
    options = parser.parse_args()
    global LACKING_LIBRARY, CODECLESS_LIBRARY
    LACKING_LIBRARY = options.lacking_library and os.path.abspath(options.lacking_library)
    CODECLESS_LIBRARY = options.codecless_library and os.path.abspath(options.codecless_library)
    probes = Probes(options.descriptor_shim, options.folder_shim, options.opens_shim, options.read_failure_shim,
                    options.tampering_shim, options.missing_library_shim)
    program = os.path.abspath(options.program)
    checks = [Check(title, functools.partial(in_scratch, check, program)) for title, check in CHECKS]
    return run_checks(chosen(parser, checks, options.only))


def in_scratch(check, program):
    """Runs `check` in a scratch folder of its own; returns its problems."""
    tmp = tempfile.mkdtemp(prefix="gavrel-fault-")
    os.chmod(tmp, 0o755)
    try:
        check(program, tmp)
        return []
    except Skip as skip:
        return skip
    except AssertionError as problem:
        return [str(problem)]
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", tmp], check=False)
        shutil.rmtree(tmp)

if __name__ == "__main__":
    sys.exit(main())
