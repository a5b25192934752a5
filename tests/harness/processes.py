"""Running commands for a test: as nobody when the test runs as root, or
through a shell."""

import os
import pwd
import shutil
import subprocess


def unprivileged():
    """A command prefix that drops root, so permissions hold in the test."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return None
    nobody = pwd.getpwnam("nobody")
    return [setpriv, f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]


def sh(command, cwd):
    """Runs a shell command in `cwd`; raises RuntimeError when it fails."""
    done = subprocess.run(command, cwd=cwd, shell=True, capture_output=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"{command!r} failed: {done.stderr.decode(errors='replace')}")


def remove(tmp):
    """Removes a scratch folder, however deep and whatever its modes."""
    # Trees deeper than Python's recursion limit: leave it to the tools.
    subprocess.run(["chmod", "-R", "u+rwX", tmp], check=False)
    subprocess.run(["rm", "-rf", tmp], check=True)
