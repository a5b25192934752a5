"""Wine for the Windows build's runs: a prefix of the run's own, made once
before the cases run at once on it, quiet, with no display."""

import os
import shlex
import shutil
import subprocess
import tempfile

from harness.summary import nothing_ran


# Wine reads a console program's standard input when it is left open: each
# run gets /dev/null, or runs at once take turns on the caller's.
def wine_env(prefix):
    """Wine on a prefix of its own, quiet, with no display and no offer to
    install Mono or Gecko."""
    return dict(os.environ, WINEPREFIX=os.path.abspath(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                DISPLAY="", LANG="C.UTF-8")


def wine_program():
    return shutil.which("wine64") or shutil.which("wine")


def start_wine(prefix, exe):
    """Makes the prefix once and waits until Wine is done setting it up,
    before the cases run at once on it; the program runs once alone."""
    os.makedirs(prefix, exist_ok=True)
    env = wine_env(prefix)
    wineserver = shutil.which("wineserver") or "wineserver"
    try:
        done = subprocess.run([wine_program(), "wineboot", "--init"], env=env, capture_output=True, timeout=300,
                              stdin=subprocess.DEVNULL)
        subprocess.run([wineserver, "--wait"], env=env, capture_output=True, timeout=300)
        subprocess.run([wine_program(), exe, "--version"], env=env, capture_output=True, timeout=120,
                       stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return ["Wine did not set up its prefix within 300 s"]
    return [] if done.returncode == 0 else [f"Wine could not start: {done.stderr.decode('latin-1')}"]


def stop_wine(prefix):
    subprocess.run([shutil.which("wineserver") or "wineserver", "--kill"], env=wine_env(prefix),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def windows_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + path.replace("/", "\\")


def launcher(folder, program, prefix=None, timeout=None):
    """A script in `folder` that runs `program` with its arguments: under
    Wine on `prefix` when one is given, standard input closed, and with a
    `timeout` killed after that many seconds (status 124)."""
    path = os.path.join(folder, "launch")
    command = shlex.quote(program)
    lines = ["#!/bin/sh"]
    if prefix is not None:
        env = wine_env(prefix)
        lines += [f"export {name}={shlex.quote(env[name])}"
                  for name in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "DISPLAY", "LANG")]
        command = f"{shlex.quote(wine_program())} {command}"
    if timeout is not None:
        command = f"timeout {timeout} {command}"
    lines.append(f'exec {command} "$@" </dev/null')
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(path, 0o755)
    return path


def run_under_wine(prefix, program, run):
    """The status of `run(launch)`, `launch` a script that runs `program`
    under Wine on `prefix`, the prefix set up before and Wine stopped after;
    1 when Wine can't start, nothing run when it is not installed."""
    if wine_program() is None:
        return nothing_ran("Wine is not installed (apt-get install wine64); no Windows check ran")
    problems = start_wine(prefix, program)
    if problems:
        print("\n".join(problems))
        return 1
    try:
        with tempfile.TemporaryDirectory() as tmp:
            return run(launcher(tmp, program, prefix))
    finally:
        stop_wine(prefix)
