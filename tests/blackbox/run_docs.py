#!/usr/bin/env python3
"""Every command the README and the manual page show, run as written, or
named here as run by another test or by CI: a documented command that
breaks, or one no test knows, fails. Paths a command names on a board's
machine (/tmp/upload, /etc/bbs, C:\\UPLOAD) are moved into a scratch
folder; everything else is as the documents spell it. Prints one line a
command and "N passed, N failed".

gavrel.exe is looked for beside PROGRAM.
  run_docs.py SOURCE_DIR MANUAL GAVREL.COM PROGRAM [--only COMMAND]"""

import argparse
import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.dosbox import run_dosbox  # noqa: E402
from harness.summary import Check, Skip, add_only, chosen, run_checks  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.wine import start_wine, stop_wine, wine_env, wine_program  # noqa: E402

SAMPLE_FIND = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"


def readme_commands(readme):
    """The lines of the README's indented blocks, with their comments cut."""
    lines, previous, found = open(readme).read().split("\n"), "", []
    for line in lines:
        if line.startswith("    ") and not line.startswith("     ") and (previous == "" or previous.startswith("    ")):
            found.append(line[4:].split("  #")[0].rstrip())
        previous = line
    return found


def manual_commands(manual):
    """The first line of each of the manual page's examples."""
    text = open(manual).read()
    return [block.split("\n")[0].replace("\\-", "-") for block in re.findall(r"^\.nf\n(.*?)\n\.fi", text, re.S | re.M)]


def clone(source, tmp):
    """A fresh copy of the project, as a new user gets it."""
    target = os.path.join(tmp, "gavrel")
    # A git worktree has a file .git, not a folder.
    if os.path.exists(os.path.join(source, ".git")):
        subprocess.run(["git", "clone", "-q", source, target], check=True)
    else:
        # Links copied as links: a Wine prefix in deps/ links to the home folder.
        shutil.copytree(source, target, symlinks=True, ignore=shutil.ignore_patterns("build*"))
    return target


def demo(source, tmp, **_):
    """The README's first command, in a fresh copy: it ends saying the sample is a reject."""
    project = clone(source, tmp)
    done = subprocess.run(["bash", "scripts/demo.sh"], cwd=project, capture_output=True, timeout=1800)
    if done.returncode != 0:
        return [f"status {done.returncode}: {done.stderr[-600:]!r}"]
    if b"outcome: status 0 with a report: reject" not in done.stdout:
        return [f"no outcome line: {done.stdout[-400:]!r}"]
    return []


def installing(source, tmp, **_):
    """The three lines of "Installing", as written, with DESTDIR as the README allows."""
    project = clone(source, tmp)
    staged = os.path.join(tmp, "staged")
    for command in ("cmake -S . -B build -DCMAKE_BUILD_TYPE=Release", "cmake --build build",
                    "cmake --install build --prefix /usr/local"):
        done = subprocess.run(command.split(), cwd=project, capture_output=True, timeout=3600,
                              env=dict(os.environ, DESTDIR=staged))
        if done.returncode != 0:
            return [f"{command}: status {done.returncode}: {done.stderr[-600:]!r}"]
    wanted = ["usr/local/bin/gavrel", "usr/local/bin/gavrel-upload-check", "usr/local/share/man/man1/gavrel.1.gz"]
    return [f"not installed: {path}" for path in wanted if not os.path.exists(os.path.join(staged, path))]


def sample_tree(root):
    make_tree(root, {"TOOLS/HACKER.EXE": b"MZ"})


def dos_scan(command, com, tmp, list_at, work_at):
    """A DOS command line under DOSBox, C: holding UPLOAD, the list and the work folder."""
    drive = os.path.join(tmp, "drive")
    sample_tree(os.path.join(drive, "UPLOAD"))
    for folder in (list_at, work_at):
        os.makedirs(os.path.join(drive, folder), exist_ok=True)
    with open(os.path.join(drive, list_at, "SUSPECTS.TXT"), "wb") as f:
        f.write(b"HACKER\r\n")
    shutil.copy(com, os.path.join(drive, "GAVREL.COM"))
    status, log = run_dosbox(drive, command)
    report = os.path.join(drive, work_at, "MESSAGE.DAT")
    got = open(report, "rb").read() if os.path.exists(report) else b""
    return [] if status == 0 and got == SAMPLE_FIND else [f"status {status}, report {got!r}:\n{log}"]


def on_dos(list_at, work_at):
    def run(command, com, tmp, **_):
        if shutil.which("dosbox") is None:
            return Skip("DOSBox is not installed")
        return dos_scan(command, com, tmp, list_at, work_at)
    return run


def on_windows(command, exe, tmp, **_):
    """A Windows command line under Wine, its C: drive holding Upload and BBS."""
    if wine_program() is None:
        return Skip("Wine is not installed")
    if not os.path.exists(exe):
        return Skip("gavrel.exe was not built: no MinGW-w64")
    prefix = os.path.join(tmp, "wine")
    started = start_wine(prefix, exe)
    if started:
        return started
    try:
        drive = os.path.join(prefix, "drive_c")
        sample_tree(os.path.join(drive, "Upload"))
        os.makedirs(os.path.join(drive, "BBS", "Work"))
        with open(os.path.join(drive, "BBS", "suspects.txt"), "wb") as f:
            f.write(b"HACKER\r\n")
        done = subprocess.run([wine_program(), exe] + command.split()[1:], capture_output=True, timeout=120,
                              env=wine_env(prefix), cwd=tmp, stdin=subprocess.DEVNULL)
        report = os.path.join(drive, "BBS", "Work", "Message.dat")
        got = open(report, "rb").read() if os.path.exists(report) else b""
        return [] if done.returncode == 0 and got == SAMPLE_FIND else [f"status {done.returncode}, report {got!r}"]
    finally:
        stop_wine(prefix)


def in_place(command, tmp, **_):
    """The manual's scan of an archive, its board paths moved into the scratch folder."""
    inbox, work = os.path.join(tmp, "inbox"), os.path.join(tmp, "work")
    sample_tree(os.path.join(tmp, "upload"))
    os.makedirs(inbox)
    os.makedirs(work)
    subprocess.run(["zip", "-qr", os.path.join(inbox, "UPLOAD.ZIP"), "."], cwd=os.path.join(tmp, "upload"), check=True)
    with open(os.path.join(tmp, "suspects.txt"), "w") as f:
        f.write("HACKER\n")
    command = command.replace("/tmp/inbox", inbox).replace("/etc/bbs", tmp).replace("/tmp/work", work)
    done = subprocess.run(["sh", "-c", command], capture_output=True, timeout=60, env=PATH_ENV)
    got = open(os.path.join(work, "Message.dat"), "rb").read() if os.path.exists(f"{work}/Message.dat") else b""
    return [] if done.returncode == 0 and got == SAMPLE_FIND else [f"status {done.returncode}, report {got!r}"]


def upload_check(command, tmp, **_):
    """The manual's wrapper example: a suspect upload, exit 1 and the report printed."""
    sample_tree(os.path.join(tmp, "up"))
    subprocess.run(["zip", "-qr", os.path.join(tmp, "upload.zip"), "."], cwd=os.path.join(tmp, "up"), check=True)
    with open(os.path.join(tmp, "suspects.txt"), "w") as f:
        f.write("HACKER\n")
    command = command.replace("/etc/bbs", tmp)
    done = subprocess.run(["sh", "-c", command], capture_output=True, timeout=600, cwd=tmp, env=PATH_ENV)
    return [] if done.returncode == 1 and done.stdout == SAMPLE_FIND else [
        f"status {done.returncode}, output {done.stdout!r}, {done.stderr[-300:]!r}"]


def elsewhere(why):
    """Not run here: `why` says where it is, or that it is no command."""
    return lambda command, **_: Skip(why)


# Each documented command and how it is run.
COMMANDS = {
    "gavrel ROOT LIST WORK": elsewhere("not a command: the synopsis"),
    "bash scripts/demo.sh": demo,
    # CI runs it: .ci/run runs the README's test command.
    "bash scripts/test.sh": elsewhere("run by .ci/run"),
    "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release": installing,
    "cmake --build build": elsewhere("run with the line before"),
    "cmake --install build --prefix /usr/local": elsewhere("run with the lines before"),
    "gavrel: up/EXTRAS/DISK1.ZIP/TOOLS/Hacker Tool v2.exe: listed as Hacker": elsewhere("not a command: output"),
    "List [hacker] found [HACKER~1.EXE] (Gavrel-Report)": elsewhere("not a command: output"),
    "GAVREL C:\\UPLOAD C:\\BBS\\SUSPECTS.TXT C:\\BBS\\WORK": on_dos("BBS", os.path.join("BBS", "WORK")),
    # DOSBox's own commands; the harness mounts the drive the same way.
    "mount c /srv/bbs": elsewhere("run with the DOSBox line after"),
    "c:": elsewhere("run with the DOSBox line after"),
    "GAVREL C:\\UPLOAD C:\\SUSPECTS.TXT C:\\WORK": on_dos("", "WORK"),
    # The first example of the manual page: tests/blackbox/run_manual.py.
    "gavrel.exe C:\\Upload C:\\BBS\\suspects.txt C:\\BBS\\Work": on_windows,
    "gavrel /tmp/upload /etc/bbs/suspects.txt /tmp/work": elsewhere("run by run_manual.py"),
    "gavrel /tmp/inbox/UPLOAD.ZIP /etc/bbs/suspects.txt /tmp/work": in_place,
    "gavrel-upload-check upload.zip /etc/bbs/suspects.txt upload.diz": upload_check,
}
PATH_ENV = dict(os.environ)


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "manual", "com", "program"):
        parser.add_argument(name)
    add_only(parser, "command")
    options = parser.parse_args()
    source, manual, com, program = (os.path.abspath(a) for a in (options.source, options.manual, options.com,
                                                                  options.program))
    with tempfile.TemporaryDirectory() as tools:
        # The documents' commands by name: gavrel and gavrel-upload-check on the PATH.
        os.symlink(program, os.path.join(tools, "gavrel"))
        os.symlink(os.path.join(source, "examples", "upload-check.sh"), os.path.join(tools, "gavrel-upload-check"))
        PATH_ENV["PATH"] = tools + os.pathsep + os.environ["PATH"]
        commands = readme_commands(os.path.join(source, "README.md")) + manual_commands(manual)
        exe = os.path.join(os.path.dirname(program), "gavrel.exe")
        checks = [Check(command, functools.partial(run_command, command, source, com, exe)) for command in commands]
        return run_checks(chosen(parser, checks, options.only))


def run_command(command, source, com, exe):
    run = COMMANDS.get(command)
    if run is None:
        return ["a documented command no test runs: add it to run_docs.py"]
    with tempfile.TemporaryDirectory() as tmp:
        return run(command=command, source=source, com=com, tmp=tmp, exe=exe)

if __name__ == "__main__":
    sys.exit(main())
