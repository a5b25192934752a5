"""The program built for another machine, run under qemu-user with that
machine's libraries from Debian's multiarch (/lib/<triple>), which the
emulator finds at their own paths, as the target's loader asks for them.

The tables run it by a launcher script given as their program. The test
libraries they preload are built for the target too: they are handed
over by another variable, as LD_PRELOAD would load them into the
emulator itself, a program of the host."""

import os
import shlex
import subprocess
import threading

GUEST_PRELOAD = "GAVREL_TEST_GUEST_PRELOAD"


def emulated_env(env=None):
    """The environment a table runs in: what it preloads goes by
    GUEST_PRELOAD (harness/probes.py reads which variable to use)."""
    return dict(os.environ if env is None else env, GAVREL_TEST_PRELOAD_VARIABLE=GUEST_PRELOAD)


def emulated_launcher(folder, qemu, program):
    """A script in `folder` that runs `program` under `qemu` with its
    arguments, the test libraries preloaded in the program only. The
    readers read archives unwalled: qemu-user loads no seccomp filter, as
    it would hold for the emulator's own calls, and the program asks for
    that explicitly (GAVREL_UNWALLED_READERS), which only a system without
    seccomp grants."""
    path = os.path.join(folder, "launch-" + os.path.basename(os.path.dirname(os.path.abspath(program))))
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f'exec {shlex.quote(qemu)} -E LD_PRELOAD="${{{GUEST_PRELOAD}:-}}" -U {GUEST_PRELOAD} '
                f'-E GAVREL_UNWALLED_READERS=1 {shlex.quote(os.path.abspath(program))} "$@"\n')
    os.chmod(path, 0o755)
    return path


# The scans compared with the host's program's (GAVREL_TEST_BESIDE), and
# how each that differed differed.
_compared = {"scans": 0, "problems": []}
_compared_lock = threading.Lock()


def beside_differences():
    """None when no scan is compared, else the count and the differences."""
    if not os.environ.get("GAVREL_TEST_BESIDE"):
        return None
    with _compared_lock:
        return _compared["scans"], list(_compared["problems"])


def compare_beside(args, status, out, err, work, work_after, read_work):
    """The host's program run on the same root and list into a fresh work
    folder, with its paths spelled the same: a difference is kept for the
    table's closing line. `work_after` is what the emulated run left."""
    host = os.environ.get("GAVREL_TEST_BESIDE")
    if not host:
        return
    root, list_path = args[0], args[1]
    twin = work.rstrip("/") + "-host"
    os.makedirs(twin)
    try:
        env = {k: v for k, v in os.environ.items() if k != "GAVREL_TEST_PRELOAD_VARIABLE"}
        done = subprocess.run([host, root, list_path, twin], capture_output=True, timeout=600, env=env)
        twin_after = read_work(twin)
    finally:
        subprocess.run(["rm", "-rf", twin])
    spelled = os.fsencode(twin), os.fsencode(work)
    problems = []
    if done.returncode != status:
        problems.append(f"status {status}, the host's {done.returncode}")
    if done.stdout.replace(*spelled) != out:
        problems.append(f"console:\n  host {done.stdout[-300:]!r}\n  here {out[-300:]!r}")
    if done.stderr.replace(*spelled) != err:
        problems.append(f"standard error:\n  host {done.stderr!r}\n  here {err!r}")
    if twin_after != work_after:
        problems.append(f"work folder:\n  host {twin_after!r}\n  here {work_after!r}")
    with _compared_lock:
        _compared["scans"] += 1
        _compared["problems"] += [f"{os.path.basename(root)}: {problem}" for problem in problems]
