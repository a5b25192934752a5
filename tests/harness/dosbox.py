"""DOSBox running a command line with a folder as C:, under a time-out
timed on this machine."""

import os
import subprocess
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from harness.hang import HANG_COM
from harness.processes import remove

DOSBOX_CONF = """[sdl]
priority=normal,normal
[dosbox]
memsize=16
[cpu]
core=normal
cycles=fixed 100000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{drive}"
c:
call RUN.BAT
exit
"""

# DOSBox's own exit status is always 0: the batch file writes the program's.
STATUS_LADDER = "".join(f"if errorlevel {n} goto s{n}\r\n" for n in (3, 2, 1)) + "goto s0\r\n" + "".join(
    f":s{n}\r\necho {n} > C:\\STATUS.TXT\r\ngoto end\r\n" for n in (0, 1, 2, 3)) + ":end\r\n"


# A case takes a few bare starts' time; a run that hangs ends after many
# more, and never before the floor.
DOSBOX_FLOOR = 60  # seconds
DOSBOX_STARTS = 25
FIRST_START = 600  # seconds the timed start itself may take
dosbox_limit_lock = threading.Lock()
dosbox_limits = []


def bare_dosbox():
    """Seconds a DOSBox run of nothing takes; raises RuntimeError when it fails."""
    drive = tempfile.mkdtemp(prefix="gavrel-dos-")
    try:
        start = time.monotonic()
        status, log = run_dosbox(drive, "rem", FIRST_START)
        if status != 0:
            raise RuntimeError(f"DOSBox running nothing failed: status {status}\n{log}")
        return time.monotonic() - start
    finally:
        remove(drive)


def dosbox_limit(at_once=1):
    """Seconds each DOSBox run may take here: timed once, from the slowest
    of `at_once` bare starts run together, as busy as the cases make it."""
    with dosbox_limit_lock:
        if not dosbox_limits:
            with ThreadPoolExecutor(max_workers=at_once) as pool:
                took = max(pool.map(lambda _: bare_dosbox(), range(at_once)))
            dosbox_limits.append((took, max(DOSBOX_FLOOR, DOSBOX_STARTS * took)))
        return dosbox_limits[0][1]


def run_dosbox(drive, command_line, timeout=None):
    """Runs one command line in DOSBox with `drive` as C:; returns the
    program's exit status (None when it never ended) and DOSBox's log.
    Without `timeout`, the run may take dosbox_limit() seconds."""
    if timeout is None:
        timeout = dosbox_limit()
    with open(f"{drive}/RUN.BAT", "w", newline="") as bat:
        bat.write("@echo off\r\n" + command_line + " > C:\\OUT.TXT\r\n" + STATUS_LADDER)
    with open(f"{drive}/DOSBOX.CNF", "w") as conf:
        conf.write(DOSBOX_CONF.format(drive=drive))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", TZ="UTC",
               HOME=drive)
    try:
        done = subprocess.run(["dosbox", "-conf", f"{drive}/DOSBOX.CNF"], env=env, cwd=drive,
                              capture_output=True, timeout=timeout)
        log = (done.stdout + done.stderr).decode("latin-1", "replace")
    except subprocess.TimeoutExpired as expired:
        log = f"DOSBox did not end within {timeout:.0f} s\n" + (expired.stdout or b"").decode("latin-1", "replace")
    try:
        with open(f"{drive}/STATUS.TXT") as f:
            return int(f.read().strip()), log
    except (OSError, ValueError):
        return None, log


def dosbox_hang_problems(limit):
    """A DOSBox run of a program that never ends must be a time-out."""
    drive = tempfile.mkdtemp(prefix="gavrel-dos-")
    try:
        with open(f"{drive}/HANG.COM", "wb") as f:
            f.write(HANG_COM)
        status, log = run_dosbox(drive, "C:\\HANG.COM", limit)
    finally:
        remove(drive)
    timed_out = f"DOSBox did not end within {limit:.0f} s"
    if status is not None or not log.startswith(timed_out):
        return [f"status {status}, not a run that {timed_out}:\n{log}"]
    return []
