"""The program built for another machine, run under qemu-user with that
machine's libraries from Debian's multiarch (/lib/<triple>), which the
emulator finds at their own paths, as the target's loader asks for them.

The tables run it by a launcher script given as their program. The test
libraries they preload are built for the target too: they are handed
over by another variable, as LD_PRELOAD would load them into the
emulator itself, a program of the host."""

import ctypes
import ctypes.util
import os
import re
import shlex
import subprocess
import threading

GUEST_PRELOAD = "GAVREL_TEST_GUEST_PRELOAD"


def emulated_env(env=None):
    """The environment a table runs in: what it preloads goes by
    GUEST_PRELOAD (harness/probes.py reads which variable to use)."""
    return dict(os.environ if env is None else env, GAVREL_TEST_PRELOAD_VARIABLE=GUEST_PRELOAD)


def seccomp_mark(arch):
    """The number of seccomp() on `arch`: a reader calls it to wall itself in."""
    seccomp = ctypes.CDLL(ctypes.util.find_library("seccomp"))
    return seccomp.seccomp_syscall_resolve_name_arch(ctypes.c_uint32(SECCOMP_ARCHES[arch][0]), b"seccomp")


def emulated_launcher(folder, qemu, program, plugin=None):
    """A script in `folder` that runs `program` under `qemu` with its
    arguments, the test libraries preloaded in the program only. The
    readers read archives unwalled: qemu-user loads no seccomp filter, as
    it would hold for the emulator's own calls, and the launcher asks for
    that explicitly (GAVREL_UNWALLED_READERS), which only a system without
    seccomp grants. `plugin`: a qemu plugin with its arguments, which
    watches the program (tests/qemu/reader_calls_plugin.c)."""
    path = os.path.join(folder, "launch-" + os.path.basename(os.path.dirname(os.path.abspath(program))))
    plugged = f"-plugin {shlex.quote(plugin)} " if plugin else ""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                f'exec {shlex.quote(qemu)} {plugged}-E LD_PRELOAD="${{{GUEST_PRELOAD}:-}}" -U {GUEST_PRELOAD} '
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


# The targets' architectures as libseccomp names them (their audit
# tokens), and the bits of O_TMPFILE there (O_DIRECTORY differs by
# machine).
SECCOMP_ARCHES = {"arm64": (0xC00000B7, 0o20040000), "armhf": (0x40000028, 0o20040000)}


def allowed_calls(sandbox_source):
    """The calls the reader's filter lets through, by name, as its source
    lists them, and the two it lets through on conditions."""
    text = open(sandbox_source).read()
    listed = text[text.index("ALLOWED[] = {"):]
    listed = listed[:listed.index("};")]
    return set(re.findall(r'"([a-z0-9_]+)"', listed)), {"openat", "prlimit64"}


def reader_call_problems(log, arch, sandbox_source):
    """Every call each reader made behind its wall (the plugin's log) is
    one the filter, as built for `arch`, lets through: the listed ones,
    openat only for an unnamed file, prlimit64 only to read a limit."""
    seccomp = ctypes.CDLL(ctypes.util.find_library("seccomp"))
    seccomp.seccomp_syscall_resolve_name_arch.restype = ctypes.c_int
    seccomp.seccomp_syscall_resolve_num_arch.restype = ctypes.c_char_p
    token, tmpfile = SECCOMP_ARCHES[arch]
    names, conditional = allowed_calls(sandbox_source)

    def number(name):
        return seccomp.seccomp_syscall_resolve_name_arch(ctypes.c_uint32(token), name.encode())

    allowed = {number(name) for name in names} - {-1}
    openat, prlimit, mark = number("openat"), number("prlimit64"), number("seccomp")
    calls = {}
    if os.path.exists(log):
        with open(log) as f:
            for line in f:
                pid, call, a0, a1, a2 = line.split()
                calls.setdefault(pid, []).append((int(call), int(a0, 16), int(a1, 16), int(a2, 16)))
    stopped = {}
    readers = 0
    for pid, made in calls.items():
        # From the last try at the wall on: what the reader did behind it.
        last = max(i for i, (call, *_) in enumerate(made) if call == mark)
        behind = made[last + 1:]
        if behind:
            readers += 1
        for call, a0, a1, a2 in behind:
            if call in allowed:
                continue
            if call == openat and a2 & tmpfile == tmpfile:
                continue
            if call == prlimit and a2 == 0:
                continue
            name = seccomp.seccomp_syscall_resolve_num_arch(ctypes.c_uint32(token), call)
            name = name.decode() if name else str(call)
            seen = stopped.setdefault(name, [0, f"reader {pid}: {name}({a0:#x}, {a1:#x}, {a2:#x})"])
            seen[0] += 1
    problems = [f"{example}, and {count - 1} more such, which the filter on {arch} stops"
                for count, example in stopped.values()]
    if readers == 0:
        problems.append("no reader's calls behind its wall were seen")
    return readers, problems
