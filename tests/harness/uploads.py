"""Uploads made by a function, each scanned as a folder, as a zip holding
that folder and archive by archive, and judged by checks on what each
archive in it must give; the runs of run_hiding.py and run_bounds.py."""

import argparse
import os
import shlex
import shutil
import subprocess
import tempfile

from harness.console import scanning_lines
from harness.finds import FIND
from harness.processes import sh
from harness.scanning import scan
from harness.summary import NotHere, add_only, chosen, nothing_ran, run_cases
from harness.wine import launcher, start_wine, stop_wine, wine_program

TIMEOUT = 120  # a guard against a run that never ends, not a speed check
# Archives from other projects' tests, beside the project, or where
# GAVREL_SHARED_ARCHIVES says (a work tree of the project elsewhere).
SHARED = os.environ.get("GAVREL_SHARED_ARCHIVES") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared", "archives"))


def found(word, name=None):
    """A whole report line, or without a name the start of any line for `word`."""
    start = f"List [{word}] found ["
    return (start if name is None else f"{start}{name}] (Gavrel-Report)").encode()


def shown(*paths):
    return [("ROOT\\" + path).encode() for path in paths]


class Check:
    """What one archive at the top of the upload (None: the upload's plain
    files) must give: report lines starting so (`lines`), console lines
    (each below its parent's), no console line holding a `hidden` part, no
    report line starting with an `absent` one. `named`: a stderr line names
    it (or one of `names`) and the status is 2; `or_named`: the lines and
    console lines, or it is named. `status`: the statuses it allows."""

    def __init__(self, archive=None, lines=(), console=(), hidden=(), absent=(), status=(0,),
                 named=False, or_named=False, names=None, reason=None):
        # A part of the line that names it, or a tuple of the parts it may hold.
        reasons = (reason,) if isinstance(reason, str) else reason or ()
        self.reason = tuple(part.encode() for part in reasons) or None
        self.archive, self.lines, self.console = archive, list(lines), list(console)
        self.hidden, self.absent, self.status = list(hidden), list(absent), set(status)
        self.named, self.or_named = named, or_named
        self.names = [name.encode() for name in names or ([archive] if archive else [])]

    def alone(self):
        """The check for the archive as the scan root: its path is ROOT."""
        old = b"ROOT\\" + self.archive.encode()
        moved = Check(self.archive, self.lines, (), (), self.absent, self.status, self.named, self.or_named)
        moved.names, moved.reason = self.names, self.reason
        moved.console = [b"ROOT" + line[len(old):] for line in self.console if line.startswith(old + b"\\")]
        moved.hidden = [part.replace(old + b"\\", b"ROOT\\") for part in self.hidden]
        return moved


class Case:
    def __init__(self, name, build, checks, copies=None, report=None, alone=False, zipped=True, shared=None,
                 folder=True, limits=None, needs=(), address_space_bound=False, tarred=False):
        self.name, self.build, self.checks, self.shared = name, build, checks, shared
        # It ends at the run's bound on address space, which qemu-user does
        # not apply to the program it runs (it keeps RLIMIT_AS for itself).
        self.address_space_bound = address_space_bound
        self.alone, self.zipped = alone, zipped  # also run each archive as the root; the upload in a zip
        self.tarred = tarred  # the upload in a tar.gz too
        self.folder = folder  # the upload as a folder
        self.limits = limits  # prlimit's options for the runs
        self.needs = needs  # archives of ../shared/archives its upload is made with
        self.copies = copies or {}  # the description copies of the folder and zip runs
        self.report = report  # the whole report of those runs, where it is known line for line


def judge(run, checks, copies, report):
    problems = []
    lines = [line for line in run.work.get("Message.dat", b"").split(b"\r\n") if line]
    shown_at = {}
    for at, line in enumerate(scanning_lines(run.out)):
        shown_at.setdefault(line[len(b"Scanning : "):], at)
    reasons = [line for line in run.err.splitlines() if line.startswith(b"gavrel: ") and not FIND.match(line)]

    def is_named(check):
        return any(name in line and (check.reason is None or any(part in line for part in check.reason))
                   for line in reasons for name in check.names)

    if any(check.named or (check.or_named and is_named(check)) for check in checks):
        allowed = {2}
    elif all(check.status == {0} for check in checks):
        allowed = {0}
    else:
        allowed = {0, 2}
    if run.status not in allowed:
        killed = f" (killed after {TIMEOUT} s)" if run.status == 124 else ""
        problems.append(f"status {run.status}{killed}, wanted {sorted(allowed)}: {run.err[-600:]!r}")
    # A run that found nothing leaves no report, however it ends.
    if run.work.get("Message.dat", None) == b"":
        problems.append("an empty report is left behind")
    if run.status == 2 and not reasons:
        problems.append(f"status 2 without a reason: {run.err[-300:]!r}")
    for check in checks:
        where = check.archive or "the folder"
        missing = [line for line in check.lines if not any(have.startswith(line) for have in lines)]
        unshown = [line for line in check.console if line not in shown_at]
        if check.named and not is_named(check):
            problems.append(f"{where}: no reason naming {b' or '.join(check.names).decode()}: {run.err[-600:]!r}")
        if check.or_named and is_named(check):
            missing = unshown = []
        problems += [f"{where}: no report line {line.decode()!r}..." for line in missing]
        problems += [f"{where}: no console line {line.decode()!r}" for line in unshown]
        problems += [f"{where}: reported {line.decode()!r}" for line in check.absent
                     if any(have.startswith(line) for have in lines)]
        for part in check.hidden:
            problems += [f"{where}: shown {line.decode()!r}" for line in shown_at if part in line][:1]
        for line in check.console:
            parent = line.rpartition(b"\\")[0]
            if line in shown_at and parent in shown_at and shown_at[parent] > shown_at[line]:
                problems.append(f"{where}: {line.decode()!r} shown before {parent.decode()!r}")
    # A line names an entry by the short name the console shows it by, or
    # the other name of a member that matched: then its base is the word.
    names = {part for line in shown_at for part in line.split(b"\\")}
    hidden = [part for check in checks for part in check.hidden]
    for line in lines:
        word = line.partition(b"List [")[2].partition(b"] found [")[0]
        name = line.partition(b"] found [")[2].rpartition(b"] (")[0]
        matched = name.partition(b".")[0] == word.upper()
        if name not in names - {b".", b".."} and not matched and not any(part in name for part in hidden):
            problems.append(f"the report names {name.decode()!r}, which the console never shows: {line.decode()!r}")
    if report is not None and sorted(lines) != sorted(report):
        problems.append(f"report {lines!r}, wanted {sorted(report)!r}")
    descriptions = {name: data for name, data in run.work.items() if name != "Message.dat"}
    if descriptions != copies:
        problems.append(f"copies {descriptions!r}, wanted {copies!r}")
    return problems


def run_case(program, case, words, windows=False):
    if windows and case.limits:
        return NotHere("a resource limit set with prlimit bounds Wine itself, not the program")
    if case.address_space_bound and os.environ.get("GAVREL_TEST_EMULATOR"):
        return NotHere(f"{os.environ['GAVREL_TEST_EMULATOR']} applies no bound on address space to the program")
    for name in case.needs:
        if not os.path.isfile(os.path.join(SHARED, name)):
            return NotHere(f"{os.path.join(SHARED, name)} is not there")
    with tempfile.TemporaryDirectory() as tmp:
        if case.limits:
            limited = os.path.join(tmp, "limited")
            with open(limited, "w") as f:
                f.write(f"#!/bin/sh\nexec prlimit {case.limits} -- {shlex.quote(program)} \"$@\"\n")
            os.chmod(limited, 0o755)
            program = limited
        if case.shared:
            path = os.path.join(SHARED, case.shared)
            if not os.path.isfile(path):
                return NotHere(f"{path} is not there")
            return judge(scan(program, path, tmp, words, windows=windows), case.checks, {}, None)
        upload, scratch = os.path.join(tmp, "upload"), os.path.join(tmp, "scratch")
        os.makedirs(upload)
        os.makedirs(scratch)
        try:
            case.build(upload, scratch)
            shutil.rmtree(scratch)
            outer = os.path.join(tmp, "OUTER.ZIP")
            if case.zipped:
                sh(f"zip -qr {outer} .", upload)
            tarred = os.path.join(tmp, "OUTER.TGZ")
            if case.tarred:
                sh(f"tar -czf {tarred} .", upload)
        except (RuntimeError, subprocess.SubprocessError, OSError) as error:
            return [f"making the upload: {error}"]
        runs = [("folder", upload, case.checks, case.copies, case.report)] if case.folder else []
        if case.zipped:
            runs.append(("in a zip", outer, case.checks, case.copies, case.report))
        if case.tarred:
            runs.append(("in a tar.gz", tarred, case.checks, case.copies, case.report))
        if case.alone:
            runs += [(f"{check.archive} alone", os.path.join(upload, check.archive), [check.alone()], {}, None)
                     for check in case.checks if check.archive]
        problems = []
        for title, root, checks, copies, report in runs:
            run = scan(program, root, tmp, words, windows=windows)
            problems += [f"{title}: {problem}" for problem in judge(run, checks, copies, report)]
        return problems


def main(cases, words):
    """Runs `cases` with the list of `words` (blank-separated) from the command line."""
    parser = argparse.ArgumentParser()
    parser.add_argument("program", help="gavrel, or with --wine-prefix gavrel.exe")
    parser.add_argument("--wine-prefix", help="run the program, gavrel.exe, under Wine on this prefix")
    add_only(parser, "case")
    options = parser.parse_args()
    cases = chosen(parser, cases, options.only)
    listed = words.replace(" ", "\n").encode() + b"\n"
    program = os.path.abspath(options.program)
    windows = options.wine_prefix is not None
    if windows:
        if wine_program() is None:
            return nothing_ran("Wine is not installed (apt-get install wine64); no Windows case ran")
        problems = start_wine(options.wine_prefix, program)
        if problems:
            print("\n".join(problems))
            return 1
    with tempfile.TemporaryDirectory() as tmp:
        # Every run under a time-out: one that never ends fails, status 124.
        guarded = launcher(tmp, program, options.wine_prefix, TIMEOUT)
        try:
            return run_cases(cases, lambda case: run_case(guarded, case, listed, windows))
        finally:
            if windows:
                stop_wine(options.wine_prefix)
