#!/usr/bin/env python3
"""The program at a terminal: the last progress line is ended before the
exit, and a run watched on standard error ends with one summary line.
With the shims, its output reaches the terminal while it is still running.

    run_terminal.py PROGRAM [--only NAME] [--descriptor-shim LIB --tampering-shim LIB]
"""

import argparse
import functools
import os
import pty
import select
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.probes import Probes  # noqa: E402
from harness.summary import Check, add_only, chosen, run_checks  # noqa: E402
from harness.trees import make_tree  # noqa: E402

# The last entry's line, one blank more than the 17 after each: its name
# is one shorter than FILE_ID.DIZ's before it, and the blanks erase that.
LAST = b"FILE_ID.DIZ" + b" " * 17 + b"\r" + b"Scanning : "
LAST_NAME = b"HACKER.EXE" + b" " * 18 + b"\r"
SUMMARY = (b"gavrel: 4 entries scanned, 1 line reported, 1 description copied; "
           b"status 0: the whole tree was scanned")


def run_on(program, tmp, stdout_on_terminal, stderr_on_terminal):
    """Runs one scan with the chosen streams on a pseudo-terminal; returns
    what reached the terminal, standard output's pipe and standard error's."""
    main, side = pty.openpty()
    out = side if stdout_on_terminal else subprocess.PIPE
    err = side if stderr_on_terminal else subprocess.PIPE
    child = subprocess.Popen([program, f"{tmp}/ROOT", f"{tmp}/LIST.TXT", f"{tmp}/WORK"], stdin=subprocess.DEVNULL,
                             stdout=out, stderr=err)
    os.close(side)
    screen = b""
    while True:
        try:
            chunk = os.read(main, 65536)
        except OSError:  # the terminal's last writer has gone
            break
        if not chunk:
            break
        screen += chunk
    piped_out, piped_err = child.communicate(timeout=60)
    os.close(main)
    return screen, piped_out or b"", piped_err or b""


def upload(tmp):
    """The one upload every check scans: a listed file and a description."""
    make_tree(f"{tmp}/ROOT", {"HACKER.EXE": b"", "FILE_ID.DIZ": b"d\n"})
    os.makedirs(f"{tmp}/WORK")
    with open(f"{tmp}/LIST.TXT", "w") as f:
        f.write("HACKER\n")
    # Where the find is, as it is found: the last entry's.
    return f"gavrel: {tmp}/ROOT/HACKER.EXE: listed as HACKER".encode()


def both_on_terminal(program, tmp, find):
    # The terminal turns each line feed into CR LF.
    screen, _, _ = run_on(program, tmp, True, True)
    want = LAST_NAME + b"\r\n" + find + b"\r\n" + SUMMARY + b"\r\n"
    return [] if screen.endswith(want) and LAST in screen else [f"screen ends {screen[-200:]!r}"]


def output_on_terminal(program, tmp, find):
    screen, _, err = run_on(program, tmp, True, False)
    ends = screen.endswith(LAST_NAME + b"\r\n") and LAST in screen
    problems = [] if ends else [f"screen ends {screen[-120:]!r}"]
    if err != find + b"\n":
        problems.append(f"standard error not the find alone: {err!r}")
    return problems


def output_to_a_pipe(program, tmp, find):
    screen, out, _ = run_on(program, tmp, False, True)
    # A log: each progress line a line of its own, no blanks, no carriage return.
    lines = out.split(b"\n")
    problems = [] if lines[-3:] == [b"Scanning : " + tmp.encode() + b"/ROOT\\FILE_ID.DIZ",
                                    b"Scanning : " + tmp.encode() + b"/ROOT\\HACKER.EXE", b""] and b"\r" not in out \
        else [f"output ends {out[-160:]!r}"]
    if screen != find + b"\r\n" + SUMMARY + b"\r\n":
        problems.append(f"terminal shows {screen!r}")
    return problems


CHECKS = [
    ("both on a terminal: the last line is ended, then the summary", both_on_terminal),
    ("output on a terminal: the last line is ended, no summary", output_on_terminal),
    ("output to a pipe: a line for each progress line; the summary on the terminal", output_to_a_pipe),
]


def on_its_own_upload(check, program):
    with tempfile.TemporaryDirectory(prefix="gavrel-terminal-") as tmp:
        return check(program, tmp, upload(tmp))



def read_for(main, screen, seconds):
    """What the terminal gives within `seconds`, added to `screen`; None at its end."""
    ready, _, _ = select.select([main], [], [], seconds)
    if not ready:
        return screen
    try:
        chunk = os.read(main, 65536)
    except OSError:  # the terminal's last writer has gone
        return None
    return screen + chunk if chunk else None


def shown_while_running(program, tmp, probes):
    """The run is held in its open of SUB/FILE_ID.DIZ until the test lets it
    go: what it wrote before must start to reach the terminal by then, not
    only at its end."""
    make_tree(f"{tmp}/ROOT", {"HACKER.EXE": b"", "SUB/FILE_ID.DIZ": b"d\n"})
    os.makedirs(f"{tmp}/WORK")
    with open(f"{tmp}/LIST.TXT", "w") as f:
        f.write("HACKER\n")
    go = f"{tmp}/go"
    probe = probes.start(tampering={"BEFORE_OPENING": "FILE_ID.DIZ", "WAIT_FOR": go})
    main, side = pty.openpty()
    child = subprocess.Popen([program, f"{tmp}/ROOT", f"{tmp}/LIST.TXT", f"{tmp}/WORK"], stdin=subprocess.DEVNULL,
                             stdout=side, stderr=subprocess.DEVNULL, env=probe.env)
    os.close(side)
    problems = []
    try:
        screen = b""
        for _ in range(300):  # a minute at most; the run is held all the while
            screen = read_for(main, screen, 0.2)
            if screen != b"":
                break
        if not screen:
            problems.append("nothing on the terminal while the run was held")
        elif child.poll() is not None:
            problems.append(f"the run was not held: it ended with status {child.returncode}")
        open(go, "w").close()
        held = whole = screen or b""
        while screen is not None:
            whole, screen = screen, read_for(main, screen, 60)
        if not whole.startswith(held) or b"\r\nGavrel Scanning" not in whole:
            problems.append(f"the terminal shows {whole[:120]!r}")
        if child.wait(timeout=60) != 0:
            problems.append(f"status {child.returncode}, want 0")
        if probe.tampered() != 1:
            problems.append("the run was never held: the program opens files past the shim")
        problems += probe.descriptor_problems()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(main)
        probe.close()
    return problems


def held_run(program, probes):
    with tempfile.TemporaryDirectory(prefix="gavrel-terminal-") as tmp:
        return shown_while_running(program, tmp, probes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--descriptor-shim")
    parser.add_argument("--tampering-shim")
    add_only(parser)
    options = parser.parse_args()
    program = os.path.abspath(options.program)
    checks = [Check(title, functools.partial(on_its_own_upload, check, program)) for title, check in CHECKS]
    if options.tampering_shim:
        probes = Probes(options.descriptor_shim, None, tampering_shim=options.tampering_shim)
        checks.append(Check("output on a terminal arrives while the run goes on",
                            functools.partial(held_run, program, probes)))
    return run_checks(chosen(parser, checks, options.only))


if __name__ == "__main__":
    sys.exit(main())
