#!/usr/bin/env python3
"""Every command the Markdown documents (the README, HACKING.md,
bench/README.md, doc/SECURITY.md and any other) and the manual page show,
run as written, or
named here as run by another test or by CI: a documented command that
breaks, or one no test knows, fails. Paths a command names on a board's
machine (/tmp/upload, /etc/bbs, C:\\UPLOAD) are moved into a scratch
folder; everything else is as the documents spell it. Prints one line a
command and "N passed, N failed, N skipped".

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
from harness.summary import Check, NotHere, Skip, add_only, chosen, run_checks  # noqa: E402
from harness.trees import make_tree  # noqa: E402
from harness.wine import start_wine, stop_wine, wine_env, wine_program  # noqa: E402

SAMPLE_FIND = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"


def documents(source):
    """The project's Markdown documents, outside the build and dependency folders."""
    found = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith(("build", ".", "deps")))
        found += [os.path.join(folder, name) for name in sorted(files) if name.endswith(".md")]
    return found


def readme_commands(readme):
    """The lines of a Markdown document's indented blocks, with their comments cut."""
    lines, previous, found = open(readme, encoding="utf-8").read().split("\n"), "", []
    for line in lines:
        if line.startswith("    ") and not line.startswith("     ") and (previous == "" or previous.startswith("    ")):
            found.append(line[4:].split("  #")[0].rstrip())
        previous = line
    return found


def manual_commands(manual):
    """The first line of each of the manual page's examples."""
    text = open(manual).read()
    return [block.split("\n")[0].replace("\\-", "-").replace("\\e", "\\") for block in re.findall(r"^\.nf\n(.*?)\n\.fi", text, re.S | re.M)]


def clone(source, tmp):
    """A fresh copy of the project, as a new user gets it."""
    target = os.path.join(tmp, "gavrel")
    # A worktree's .git is a file; either way the clone takes what is committed.
    if os.path.exists(os.path.join(source, ".git")):
        subprocess.run(["git", "clone", "-q", source, target], check=True)
    else:
        # Links are copied as links: a Wine prefix under deps/ links to the home folder.
        shutil.copytree(source, target, symlinks=True, ignore=shutil.ignore_patterns("build*", "*.build"))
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
    """The lines of "Install", as written, with DESTDIR as the README allows,
    and the package they make, by the name the README gives it."""
    project = clone(source, tmp)
    staged = os.path.join(tmp, "staged")
    for command in (CONFIGURE, "cmake --build build", "cmake --install build --prefix /usr/local"):
        done = subprocess.run(command.split(), cwd=project, capture_output=True, timeout=3600,
                              env=dict(os.environ, DESTDIR=staged))
        if done.returncode != 0:
            return [f"{command}: status {done.returncode}: {done.stderr[-600:]!r}"]
    wanted = ["usr/local/bin/gavrel", "usr/local/bin/gavrel-upload-check", "usr/local/share/man/man1/gavrel.1.gz",
              "usr/local/share/gavrel/GAVREL.COM", "usr/local/share/doc/gavrel/examples/UPCHECK.BAT"]
    problems = [f"not installed: {path}" for path in wanted if not os.path.exists(os.path.join(staged, path))]
    if os.path.exists(os.path.join(project, "build", "tests")):
        problems.append("-DGAVREL_TESTS=OFF still configured the tests")
    if shutil.which("dpkg-shlibdeps") is None:
        return problems or Skip("no dpkg-dev: the package is not made")
    done = subprocess.run(["cpack", "-G", "DEB"], cwd=os.path.join(project, "build"), capture_output=True, timeout=600)
    package = re.search(r"\./(gavrel_\S+\.deb)", DEB_COMMAND).group(1)
    if done.returncode != 0 or not os.path.exists(os.path.join(project, "build", package)):
        problems.append(f"cpack -G DEB: status {done.returncode}, no {package}: {os.listdir(os.path.join(project, 'build'))}")
    return problems


def build_dependencies(command, source, **_):
    """The packages the README says the build needs are those scripts/deps.sh
    installs, but for the tests' own."""
    with open(os.path.join(source, "scripts", "deps.sh")) as f:
        installed = set(re.search(r"packages=\(([^)]*)\)", f.read()).group(1).split())
    documented = set(command.split()[2:])
    tests_only = {"libgtest-dev", "python3", "util-linux", '"$@"', "gcc"}
    problems = [f"{package} is not in scripts/deps.sh" for package in sorted(documented - installed)]
    return problems + [f"scripts/deps.sh installs {package}, which the README leaves out"
                       for package in sorted(installed - documented - tests_only)]


def the_list(source, tmp, program, **_):
    """The README's sample list, as written: its names caught, its comment's words not."""
    text = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    block = re.search(r"\n\n((?:    [^\n]*\n)*    # tools that crack other programs\n(?:    [^\n]*\n)*)", text)
    if block is None:
        return ["no sample list in the README"]
    with open(os.path.join(tmp, "list.txt"), "w") as f:
        f.write("".join(line[4:] + "\n" for line in block.group(1).split("\n") if line))
    make_tree(os.path.join(tmp, "up"), {"HACKER.EXE": b"MZ", "CRACK.COM": b"", "KEYGEN.EXE": b"", "TOOLS.TXT": b"",
                                        "PROGRAMS.TXT": b""})
    os.makedirs(os.path.join(tmp, "work"))
    done = subprocess.run([program, "up", "list.txt", "work"], cwd=tmp, capture_output=True, timeout=60)
    report = os.path.join(tmp, "work", "Message.dat")
    got = sorted(open(report, "rb").read().split(b"\r\n")[:-1]) if os.path.exists(report) else []
    want = sorted(b"List [%s] found [%s] (Gavrel-Report)" % (name.split(b".")[0], name)
                  for name in (b"HACKER.EXE", b"CRACK.COM", b"KEYGEN.EXE"))
    return [] if done.returncode == 0 and got == want else [f"status {done.returncode}, report {got}"]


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


def on_fresh_wine(exe, tmp, run):
    """What `run(prefix)` finds, gavrel.exe run under Wine set up on a fresh
    prefix in `tmp` and stopped after; skipped without Wine or gavrel.exe."""
    if wine_program() is None:
        return Skip("Wine is not installed")
    if not os.path.exists(exe):
        return Skip("gavrel.exe was not built: no MinGW-w64")
    prefix = os.path.join(tmp, "wine")
    started = start_wine(prefix, exe)
    if started:
        return started
    try:
        return run(prefix)
    finally:
        stop_wine(prefix)


def on_windows(command, exe, tmp, **_):
    """A Windows command line under Wine, its C: drive holding Upload and BBS."""
    def run(prefix):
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
    return on_fresh_wine(exe, tmp, run)


def upcheck_cmd_example(command, source, exe, tmp, **_):
    """The manual's UPCHECK.CMD line under Wine's cmd, typed in a folder
    holding gavrel.exe and UPCHECK.CMD: a suspect zip is rejected, the
    report printed."""
    def run(prefix):
        drive = os.path.join(prefix, "drive_c")
        sample_tree(os.path.join(tmp, "up"))
        os.makedirs(os.path.join(drive, "Inbox"))
        subprocess.run(["zip", "-qr", os.path.join(drive, "Inbox", "GAME.ZIP"), "."], cwd=os.path.join(tmp, "up"),
                       check=True)
        os.makedirs(os.path.join(drive, "BBS"))
        with open(os.path.join(drive, "BBS", "suspects.txt"), "wb") as f:
            f.write(b"HACKER\r\n")
        folder = os.path.join(tmp, "gavrel")
        os.makedirs(folder)
        shutil.copy(exe, os.path.join(folder, "gavrel.exe"))
        shutil.copy(os.path.join(source, "examples", "UPCHECK.CMD"), os.path.join(folder, "UPCHECK.CMD"))
        done = subprocess.run([wine_program(), "cmd", "/c"] + command.split(), capture_output=True, timeout=120,
                              env=wine_env(prefix), cwd=folder, stdin=subprocess.DEVNULL)
        return [] if done.returncode == 1 and SAMPLE_FIND in done.stdout else [
            f"status {done.returncode}, output {done.stdout!r}, {done.stderr[-300:]!r}"]
    return on_fresh_wine(exe, tmp, run)


def upcheck_bat_example(command, source, com, tmp, **_):
    """The manual's UPCHECK.BAT line under DOSBox, GAVREL.COM and UPCHECK.BAT
    in C:\\: a suspect upload leaves REJECT in WORK\\VERDICT.TXT."""
    if shutil.which("dosbox") is None:
        return Skip("DOSBox is not installed")
    drive = os.path.join(tmp, "drive")
    sample_tree(os.path.join(drive, "UPLOAD"))
    os.makedirs(os.path.join(drive, "BBS", "WORK"))
    with open(os.path.join(drive, "BBS", "SUSPECTS.TXT"), "wb") as f:
        f.write(b"HACKER\r\n")
    shutil.copy(com, os.path.join(drive, "GAVREL.COM"))
    shutil.copy(os.path.join(source, "examples", "UPCHECK.BAT"), os.path.join(drive, "UPCHECK.BAT"))
    status, log = run_dosbox(drive, command)
    verdict = os.path.join(drive, "BBS", "WORK", "VERDICT.TXT")
    got = open(verdict, "rb").read() if os.path.exists(verdict) else b""
    return [] if got.strip() == b"REJECT" else [f"status {status}, verdict {got!r}:\n{log}"]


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
    return lambda command, **_: NotHere(why)


CONFIGURE = "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGAVREL_TESTS=OFF"
DEB_COMMAND = "cd build && cpack -G DEB && apt-get install ./gavrel_1.0.0_amd64.deb"

# Each documented command and how it is run.
COMMANDS = {
    "gavrel ROOT LIST WORK": elsewhere("not a command: the synopsis"),
    "gavrel [OPTIONS] ROOT LIST WORK": elsewhere("not a command: the synopsis"),
    "bash scripts/demo.sh": demo,
    # CI runs it: .ci/run runs the README's test command.
    "bash scripts/test.sh": elsewhere("run by .ci/run"),
    CONFIGURE: installing,
    DEB_COMMAND: elsewhere("the package's name is checked with the configure line; scripts/package-check.sh installs it"),
    "apt-get install cmake g++ make libarchive-dev liblhasa-dev libunarr-dev libseccomp-dev liburing-dev": build_dependencies,
    "# tools that crack other programs": the_list,
    "HACKER CRACK": elsewhere("a line of the sample list, run with its first"),
    "KEYGEN": elsewhere("a line of the sample list, run with its first"),
    'bash scripts/windows-libarchive.sh "$PWD/deps/windows"': elsewhere("run by scripts/test.sh"),
    "bash scripts/fuzz.sh 60": elsewhere("run by .ci/run"),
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
    "UPCHECK.CMD C:\\Inbox\\GAME.ZIP C:\\BBS\\suspects.txt C:\\BBS\\GAME.DIZ": upcheck_cmd_example,
    "CALL UPCHECK.BAT C:\\UPLOAD C:\\BBS\\SUSPECTS.TXT C:\\BBS\\WORK": upcheck_bat_example,
    "gavrel /tmp/upload /etc/bbs/suspects.txt /tmp/work": elsewhere("run by run_manual.py"),
    "gavrel /tmp/inbox/UPLOAD.ZIP /etc/bbs/suspects.txt /tmp/work": in_place,
    "gavrel-upload-check upload.zip /etc/bbs/suspects.txt upload.diz": upload_check,
}
PATH_ENV = dict(os.environ)
PROGRAM = []


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "manual", "com", "program"):
        parser.add_argument(name)
    add_only(parser, "command")
    options = parser.parse_args()
    source, manual, com, program = (os.path.abspath(a) for a in (options.source, options.manual, options.com,
                                                                  options.program))
    PROGRAM.append(program)
    with tempfile.TemporaryDirectory() as tools:
        # The documents' commands by name: gavrel and gavrel-upload-check on the PATH.
        os.symlink(program, os.path.join(tools, "gavrel"))
        os.symlink(os.path.join(source, "examples", "upload-check.sh"), os.path.join(tools, "gavrel-upload-check"))
        PATH_ENV["PATH"] = tools + os.pathsep + os.environ["PATH"]
        commands = [command for document in documents(source) for command in readme_commands(document)]
        # A command shown in two documents is run once.
        commands = list(dict.fromkeys(commands + manual_commands(manual)))
        exe = os.path.join(os.path.dirname(program), "gavrel.exe")
        checks = [Check(command, functools.partial(run_command, command, source, com, exe)) for command in commands]
        return run_checks(chosen(parser, checks, options.only))


def run_command(command, source, com, exe):
    run = COMMANDS.get(command)
    if run is None:
        return ["a documented command no test runs: add it to run_docs.py"]
    with tempfile.TemporaryDirectory() as tmp:
        return run(command=command, source=source, com=com, tmp=tmp, exe=exe, program=PROGRAM[0])

if __name__ == "__main__":
    sys.exit(main())
