#!/usr/bin/env python3
"""Runs the black-box cases against the Linux program (--linux PROGRAM
--descriptor-shim LIB --folder-shim LIB) or GAVREL.COM under DOSBox (--dos
GAVREL.COM) or gavrel.exe under Wine (--windows gavrel.exe --wine-prefix DIR),
and prints one line a case and a closing "N passed, N failed, N skipped"
line. Exits 77 when DOSBox is missing. A Linux run also needs
--opens-shim LIB. A DOSBox run's time-out is a multiple of a bare start of
DOSBox timed first; one more check runs a program that never ends, with a
short time-out, and sees that fail.

Every Linux run has the descriptor shim preloaded and fails when the
program leaves a descriptor open at its exit, and has the opens shim
preloaded and fails when the program opens anything in the upload but a
regular file or a folder."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from cases import CASES, Case  # noqa: E402
from harness.console import check_console, fill, latin, list_of, operands  # noqa: E402
from harness.disks import Disk, HARD_DISK_PARTITION, full_hard_disk  # noqa: E402
from harness.dosbox import dosbox_hang_problems, dosbox_limit, dosbox_limits, run_dosbox  # noqa: E402
from harness.finds import FIND, split_finds  # noqa: E402
from harness.hang import HANG_BOOTS  # noqa: E402
from harness.probes import Probes  # noqa: E402
from harness.processes import remove, unprivileged  # noqa: E402
from harness.trees import DIR, make_tree, read_folder  # noqa: E402
from harness.wine import start_wine, stop_wine, windows_path, wine_env, wine_program  # noqa: E402
from harness.summary import Summary, add_only, chosen, nothing_ran, run_cases, workers  # noqa: E402


def prepare(case, tmp, paths):
    """Lays out the tree, the list and the work folder under `tmp`."""
    os.chmod(tmp, 0o755)
    os.makedirs(f"{tmp}/WORK", exist_ok=True)
    os.chmod(f"{tmp}/WORK", 0o777)
    make_tree(fill(case.tree_at, paths), case.tree)
    with open(f"{tmp}/LIST.TXT", "wb") as f:
        f.write(latin(case.names))
    for name, content in case.before.items():
        with open(os.path.join(tmp, "WORK", name), "w") as f:
            f.write(content)
    if case.setup:
        case.setup(paths)


def snapshot(top):
    """Every entry under `top` with its kind, mode, times and content."""
    seen = {}
    for folder, folders, files in os.walk(latin(top)):
        for name in folders + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            content = None
            if os.path.islink(path):
                content = os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    content = f.read()
            seen[path] = (st.st_mode, st.st_mtime_ns, content)
    return seen


def tree_problems(case, paths):
    """The scanned tree is only read: each of its files keeps its content."""
    top = fill(case.tree_at, paths)
    problems = []
    for name, content in case.tree.items():
        if content is DIR:
            continue
        path = latin(os.path.join(top, name))
        try:
            with open(path, "rb") as f:
                kept = f.read() == content
        except OSError:
            kept = False
        if not kept:
            problems.append(f"the scanned tree's {name} was changed or removed")
    return problems


def left_problems(case, tmp, work_dir, before, paths):
    """What a run left: the work folder the case expects, nothing changed
    on disk where it must stay untouched, and the scanned tree as it was."""
    problems = []
    if case.work is not None:
        got = read_folder(work_dir)
        if got != case.work:
            problems.append(f"work folder:\n  want {case.work!r}\n  got  {got!r}")
    if before is not None and snapshot(tmp) != before:
        problems.append("the run changed something on disk")
    return problems + tree_problems(case, paths)


def case_paths(tmp, case, dos=False, windows=False):
    if dos:
        paths = {"TMP": "C:", "ROOT": "C:\\ROOT", "LIST": "C:\\LIST.TXT", "WORK": "C:\\WORK"}
    elif windows:
        top = windows_path(tmp)
        paths = {"TMP": top, "ROOT": f"{top}\\ROOT", "LIST": f"{top}\\LIST.TXT", "WORK": f"{top}\\WORK"}
    else:
        paths = {"TMP": tmp, "ROOT": f"{tmp}/ROOT", "LIST": f"{tmp}/LIST.TXT", "WORK": f"{tmp}/WORK"}
    args = [fill(a, paths) for a in (case.args if case.args is not None else ["{ROOT}", "{LIST}", "{WORK}"])]
    if dos:
        args = [a if a.startswith("/") else a.replace("/", "\\") for a in args]  # a switch stays one
    # The progress lines show the scan root as it was given.
    paths["SCAN"] = operands(args)[0] if operands(args) else ""
    return paths, args


def find_problems(finds, work_dir, upload):
    """Each report line has its line on standard error, in the same order,
    for the same word (in printable ASCII), with a path inside the upload."""
    report = os.path.join(latin(work_dir), b"Message.dat")
    lines = []
    if os.path.isfile(report):
        with open(report, "rb") as f:
            lines = [line for line in f.read().split(b"\r\n") if line]
    problems = []
    if len(finds) != len(lines):
        problems.append(f"{len(lines)} report lines but {len(finds)} find lines: {finds!r}")
    for line, find in zip(lines, finds):
        path, word = FIND.match(find).groups()
        listed = line[len(b"List ["):].partition(b"] found [")[0]
        if not line.startswith(b"List [") or bytes(c if 0x20 <= c <= 0x7E else 0x3F for c in listed) != word:
            problems.append(f"find line {find!r} for report line {line!r}")
        if not (path + b"/").startswith(latin(upload).rstrip(b"/") + b"/"):
            problems.append(f"find line {find!r} names a path outside {upload!r}")
    return problems


def run_linux(case, program, prefix, probes):
    tmp = tempfile.mkdtemp(prefix="gavrel-")
    probe = None
    try:
        paths, args = case_paths(tmp, case)
        prepare(case, tmp, paths)
        work_dir = fill(case.work_dir, paths)
        if os.path.isdir(work_dir):
            os.chmod(work_dir, 0o777)
        before = None
        if case.untouched:
            # Writable for the program, so that a write it should not make can happen.
            subprocess.run(["chmod", "-R", "a+rwX", tmp], check=True)
            before = snapshot(tmp)
        # The upload is what the run scans, however the scan root is spelled
        # ("\\" separates parts as "/" does).
        upload = operands(args)[0].replace("\\", "/") if operands(args) else fill(case.tree_at, paths)
        # A root may be given relative to the folder the run starts in.
        probe = probes.start(folders_under=paths["ROOT"] if case.untyped else None, untyped=case.untyped,
                             opens_under=os.path.join(tmp, upload))
        done = subprocess.run(case.launcher + prefix + [program] + args, capture_output=True, timeout=60,
                              env=probe.env, cwd=tmp)
        problems = []
        if done.returncode != case.status:
            problems.append(f"status {done.returncode}, want {case.status}")
        finds, others = split_finds(done.stderr)
        want_stderr = None if case.stderr is None else latin(fill(case.stderr, paths))
        if want_stderr is not None and others != want_stderr:
            problems.append(f"standard error:\n  want {want_stderr!r}\n  got  {others!r}")
        if not case.untouched and case.stderr is not None and not case.launcher:  # it scanned, standard error open
            problems += find_problems(finds, work_dir, upload)
        if case.finds is not None and finds != [latin(fill(line, paths)) for line in case.finds]:
            problems.append(f"find lines:\n  want {case.finds!r}\n  got  {finds!r}")
        console = check_console(case, done.stdout, list_of(args), paths)
        if console:
            problems.append(console)
        problems += left_problems(case, tmp, work_dir, before, paths)
        problems += probe.descriptor_problems()
        # A run that showed entries read the upload's folders: the shim saw that.
        problems += probe.open_problems(expect_opens=b"Scanning : " in done.stdout)
        if case.untyped and probe.folder_counts().get("untyped", 0) == 0:
            problems.append("no entry lost its type: the program reads folders past the shim")
        return problems
    finally:
        if probe is not None:
            probe.close()
        remove(tmp)


def run_dos(case, com):
    tmp = tempfile.mkdtemp(prefix="gavrel-dos-")
    try:
        host, _ = case_paths(tmp, case)
        dos, args = case_paths(tmp, case, dos=True)
        prepare(case, tmp, host)
        shutil.copy(com, f"{tmp}/GAVREL.COM")
        # Standard error stays on DOSBox's screen: it is checked on Linux only.
        mount = ""
        if case.emulation.dosbox_disk is not None:  # a hard disk image as D:, nearly full
            mount = full_hard_disk(f"{tmp}/D.IMG", case.emulation.dosbox_disk, "WORK") + "\r\n"
        if case.emulation.dosbox_version is not None:
            mount += f"ver set {case.emulation.dosbox_version}\r\n"
        mount += "".join(f"{command}\r\n" for command in case.emulation.commands)
        status, log = run_dosbox(tmp, mount + " ".join(["C:\\GAVREL.COM"] + args))
        if status is None:
            return ["no exit status: the program did not end; DOSBox said:\n" + log]
        problems = []
        if status != case.status:
            problems.append(f"status {status}, want {case.status}")
        with open(f"{tmp}/OUT.TXT", "rb") as f:
            console = check_console(case, f.read(), list_of(args), dos, "\r\n", "dos")
        if console:
            problems.append(console)
        if case.work is not None:
            if case.emulation.dosbox_disk is not None:
                got = Disk(f"{tmp}/D.IMG" + HARD_DISK_PARTITION).files("WORK")
            else:
                got = read_folder(fill(case.work_dir, host))
            # DOSBox gives new files upper-case host names.
            got = None if got is None else {k.upper(): v for k, v in got.items()}
            want = {k.upper(): v for k, v in case.work.items()}
            if got != want:
                problems.append(f"work folder:\n  want {want!r}\n  got  {got!r}")
        return problems
    finally:
        remove(tmp)


def as_windows_text(data):
    """Standard error with CR LF line ends as the Linux build's, with "\\"
    and "/" alike, as the Windows build shows every path with "\\"."""
    return data.replace(b"\r\n", b"\n").replace(b"/", b"\\")


def run_windows(case, exe, prefix):
    tmp = tempfile.mkdtemp(prefix="gavrel-win-")
    try:
        host, _ = case_paths(tmp, case)
        paths, args = case_paths(tmp, case, windows=True)
        prepare(case, tmp, host)
        work_dir = fill(case.work_dir, host)
        before = snapshot(tmp) if case.untouched else None
        try:
            done = subprocess.run(case.launcher + [wine_program(), exe] + args, capture_output=True, timeout=60,
                                  env=wine_env(prefix), cwd=tmp, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return ["the run did not end within 60 s"]
        problems = []
        if done.returncode != case.status:
            problems.append(f"status {done.returncode}, want {case.status}")
        finds, others = split_finds(done.stderr.replace(b"\r\n", b"\n"))
        stderr = case.windows_stderr or case.stderr
        if stderr is not None:
            want = as_windows_text(latin(fill(stderr, paths)))
            if as_windows_text(others) != want:
                problems.append(f"standard error:\n  want {want!r}\n  got  {others!r}")
            if not case.untouched and not case.launcher:
                slashed = [find.replace(b"\\", b"/") for find in finds]
                problems += find_problems(slashed, work_dir, operands(args)[0].replace("\\", "/") if operands(args) else "")
        if case.finds is not None:
            want = [as_windows_text(latin(fill(line, paths))) for line in case.finds]
            if [as_windows_text(find) for find in finds] != want:
                problems.append(f"find lines:\n  want {want!r}\n  got  {finds!r}")
        console = check_console(case, done.stdout, list_of(args), paths, "\r\n", "windows")
        if console:
            problems.append(console)
        problems += left_problems(case, tmp, work_dir, before, host)
        return problems
    finally:
        remove(tmp)


def windows_cases():
    """The Linux cases but those marked as having no Windows form, and those for Windows alone."""
    return [case for case in CASES if ("linux" in case.systems and case.windows) or "windows" in case.systems]


def listed_name(case):
    """The case's name as a test's name can hold it."""
    return case.name.replace(";", ",").replace("\\", "/")


def main():
    parser = argparse.ArgumentParser()
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--linux", help="the Linux program")
    target.add_argument("--dos", help="GAVREL.COM, run under DOSBox")
    target.add_argument("--windows", help="gavrel.exe, run under Wine")
    parser.add_argument("--wine-prefix", help="with --windows: the Wine prefix to make and use")
    parser.add_argument("--descriptor-shim", help="with --linux: the library that counts descriptors")
    parser.add_argument("--folder-shim", help="with --linux: the library that changes folder reads")
    parser.add_argument("--opens-shim", help="with --linux: the library that records what is opened")
    add_only(parser, "case (as --list gives its name)")
    parser.add_argument("--list", action="store_true", help="print the names of the target's cases, one a line")
    options = parser.parse_args()
    if options.list:
        if options.windows:
            print("\n".join(listed_name(case) for case in windows_cases()))
            return 0
        system = "dos" if options.dos else "linux"
        print("\n".join(listed_name(case) for case in CASES if system in case.systems))
        return 0
    if options.windows:
        if wine_program() is None:
            return nothing_ran("Wine is not installed (apt-get install wine64); no Windows case ran")
        if not options.wine_prefix:
            parser.error("--windows needs --wine-prefix")
        cases = chosen(parser, windows_cases(), options.only, listed_name)
        exe = os.path.abspath(options.windows)
        started = start_wine(options.wine_prefix, exe)
        if started:
            summary = Summary()
            summary.record("Wine starting", started)
            return summary.close()
        try:
            return run_cases(cases, lambda case: run_windows(case, exe, options.wine_prefix))
        finally:
            stop_wine(options.wine_prefix)
    elif options.dos:
        if shutil.which("dosbox") is None:
            return nothing_ran("DOSBox is not installed (apt-get install dosbox); no MS-DOS case ran")
        cases = chosen(parser, [case for case in CASES if "dos" in case.systems], options.only, listed_name)
        at_once = min(workers(), len(cases))
        try:
            limit = dosbox_limit(at_once)
        except RuntimeError as error:
            summary = Summary()
            summary.record("DOSBox running nothing", [str(error)])
            return summary.close()
        took = dosbox_limits[0][0]
        print(f"{at_once} DOSBox starts at once took {took:.1f} s: each run may take {limit:.0f} s")
        hang_limit = max(5, HANG_BOOTS * took)
        hang = Case(f"a program that never ends fails after {hang_limit:.0f} s")
        if options.only is None:
            cases.insert(0, hang)  # first, so its wait overlaps the cases'
        com = os.path.abspath(options.dos)
        run = lambda case: dosbox_hang_problems(hang_limit) if case is hang else run_dos(case, com)  # noqa: E731
    else:
        system = "linux"
        prefix = unprivileged()
        if prefix is None:
            return nothing_ran("running as root and no setpriv to drop it; no case ran")
        if not (options.descriptor_shim and options.folder_shim and options.opens_shim):
            parser.error("--linux needs --descriptor-shim, --folder-shim and --opens-shim")
        probes = Probes(options.descriptor_shim, options.folder_shim, options.opens_shim)
        program = os.path.abspath(options.linux)
        cases = chosen(parser, [case for case in CASES if "linux" in case.systems], options.only, listed_name)
        run = lambda case: run_linux(case, program, prefix, probes)  # noqa: E731
    return run_cases(cases, run)


if __name__ == "__main__":
    sys.exit(main())
