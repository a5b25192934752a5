#!/usr/bin/env python3
"""Runs GAVREL.COM on real DOS kernels booted from floppy images: FreeDOS
under QEMU (--kernel freedos) and the MS-DOS 4.00 beta under Bochs
(--kernel msdos4). Every run boots its own copy of the image, so the runs
go in parallel. Prints one line a case and "N passed, N failed, N skipped"; exits 77,
naming what is missing, when an image or an emulator is not there.

    dos_kernels.py --kernel freedos --com build/GAVREL.COM [--images DIR]
                   [--breaker BREAKER.COM] [--only TEXT] [--without-fail]

The images are read from DIR, by default ../shared/dos beside the
project's root; they are never copied into the project. A case that
hangs (at a prompt, say) ends after a time-out with the screen shown; the
time-out is a multiple of a boot timed first on this machine, so a slow or
busy machine gives its runs longer. Without --only, one more check runs a
program that never ends, with a short time-out, and sees that fail."""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from cases import CASES, Case, Emulation  # noqa: E402
from harness.console import check_console, fill, list_of, operands  # noqa: E402
from harness.disks import DiskFull, Disk, format_disk, mtools  # noqa: E402
from harness.hang import HANG_BOOTS, HANG_COM, HANG_SAYS  # noqa: E402
from harness.summary import NotHere, Skip, Summary, nothing_ran, run_cases, workers  # noqa: E402

PROJECT = os.path.normpath(os.path.join(HERE, "..", ".."))
IMAGES = os.path.normpath(os.path.join(PROJECT, "..", "shared", "dos"))
# A case takes up to four bare boots' time; a run that hangs at a prompt
# ends after many more, and never before the floor.
FLOOR = 60  # seconds
BOOTS = 25
FIRST_BOOT = 600  # seconds the timed boot itself may take


class Kernel:
    def __init__(self, name, image, emulator, floppy, packages):
        self.name = name
        self.image = image        # file in the images folder
        self.emulator = emulator  # "qemu" or "bochs"
        self.floppy = floppy      # Bochs's name for the floppy's format
        self.packages = packages  # what Debian calls the programs it needs


KERNELS = {
    "freedos": Kernel("freedos", "freedos.img", "qemu", "1_44", "qemu-system-x86 mtools"),
    "msdos4": Kernel("msdos4", "msdos4.img", "bochs", "360k", "bochs bochsbios bochs-term vgabios mtools"),
}
PROGRAMS = {"qemu": ["qemu-system-i386"], "bochs": ["bochs", "script"]}
FIRMWARE = {"bochs": ["/usr/share/bochs/BIOS-bochs-latest", "/usr/share/vgabios/vgabios.bin",
                      "/usr/lib/x86_64-linux-gnu/bochs/plugins/libbx_term_gui.so"]}


def missing(kernel, images):
    """What this machine lacks to boot `kernel`, or None, and whether that
    is only files."""
    files = [os.path.abspath(os.path.join(images, f)) for f in (kernel.image, "QUIT.COM")
             if not os.path.isfile(os.path.join(images, f))]
    programs = [p for p in PROGRAMS[kernel.emulator] + ["mcopy"] if shutil.which(p) is None]
    programs += [f for f in FIRMWARE.get(kernel.emulator, []) if not os.path.exists(f)]
    lacking = [f"{path} not found" for path in files]
    if programs:
        lacking.append(f"{', '.join(programs)} not installed (from the Debian packages {kernel.packages})")
    return ("; ".join(lacking) if lacking else None), not programs


QEMU = ["qemu-system-i386", "-display", "none", "-no-reboot", "-net", "none", "-m", "16",
        "-serial", "none", "-parallel", "none", "-boot", "a",
        "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]

BOCHS_RC = """megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: {floppy}={image}, status=inserted
{drive_b}boot: floppy
display_library: term
log: {log}
panic: action=fatal
cpu: ips=10000000
clock: sync=none
sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy
speaker: enabled=0
"""


class DriveB:
    """What the second floppy drive holds: an image (read-only or not),
    no medium, or no drive at all (None in its place)."""

    def __init__(self, image=None, read_only=False):
        self.image = image
        self.read_only = read_only


def run_qemu(folder, image, drive_b, limit):
    command = QEMU + ["-drive", f"file={image},format=raw,if=floppy,index=0"]
    if drive_b is None:
        command += ["-global", "isa-fdc.fdtypeB=none"]
    elif drive_b.image is None:
        command += ["-drive", "if=floppy,index=1"]
    else:
        command += ["-drive", f"file={drive_b.image},format=raw,if=floppy,index=1"
                    + (",readonly=on" if drive_b.read_only else "")]
    monitor = os.path.join(folder, "monitor")
    command += ["-monitor", f"unix:{monitor},server=on,wait=off"]
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        out, _ = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        dump = os.path.join(folder, "screen.bin")
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(grace(limit))
                s.connect(monitor)
                s.sendall(f'pmemsave 0xb8000 4000 "{dump}"\nquit\n'.encode())
                while s.recv(4096):
                    pass
        except OSError:
            pass
        process.kill()
        process.communicate()
        return f"QEMU did not end within {limit:.0f} s; the screen showed:\n" + screen_of(dump)
    if process.returncode & 1 == 0:  # QUIT.COM was never reached
        return f"QEMU ended with status {process.returncode}: {out.decode('latin-1')}"
    return None


def grace(limit):
    """Seconds an emulator that timed out gets to save its screen."""
    return max(5, limit / 10)


def screen_of(dump):
    """The text of a dump of the colour text screen at B800:0, 80 by 25."""
    try:
        with open(dump, "rb") as f:
            cells = f.read()[:4000:2].decode("cp437")
    except OSError:
        return "(no screen)"
    rows = [cells[i:i + 80].rstrip() for i in range(0, len(cells), 80)]
    return "\n".join(r for r in rows if r)


def descendants(pid):
    """The ids of the processes below `pid` (script puts Bochs in a session
    of its own, so a process group does not reach it)."""
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            pass
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        children = [c for c, p in parents.items() if p == parent]
        found += children
        todo += children
    return found


def run_bochs(folder, image, drive_b, floppy, limit):
    log = os.path.join(folder, "bochs.log")
    if drive_b is None:
        drive_b_line = ""
    elif drive_b.image is None:
        drive_b_line = f"floppyb: type={floppy}, status=ejected\n"
    else:
        drive_b_line = (f"floppyb: {floppy}={drive_b.image}, status=inserted"
                        + (", write_protected=1" if drive_b.read_only else "") + "\n")
    with open(os.path.join(folder, "bochsrc"), "w") as rc:
        rc.write(BOCHS_RC.format(floppy=floppy, image=image, drive_b=drive_b_line, log=log))
    with open(os.path.join(folder, "debugger"), "w") as dbg:
        dbg.write("c\n")
    # Debian's Bochs has no headless display and starts in its debugger:
    # it runs on a pseudo-terminal and is told to continue.
    process = subprocess.Popen(["script", "-qfec", "bochs -q -f bochsrc -rc debugger", "/dev/null"],
                               cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True,
                               env=dict(os.environ, TERM="xterm"))
    try:
        process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        # Into the debugger, which saves the screen, then away with it all.
        dump = os.path.join(folder, "screen.bin")
        for pid in descendants(process.pid):
            try:
                os.kill(pid, signal.SIGINT)
            except ProcessLookupError:
                pass
        try:
            process.stdin.write(f'writemem "{dump}" 0xb8000 4000\nq\n'.encode())
            process.stdin.flush()
            process.wait(timeout=grace(limit))
        except (OSError, subprocess.TimeoutExpired):
            pass
        for pid in descendants(process.pid) + [process.pid]:
            try:
                os.kill(pid, signal.SIGKILL)  # Bochs ignores SIGTERM
            except ProcessLookupError:
                pass
        process.wait()
        return f"Bochs did not end within {limit:.0f} s; the screen showed:\n" + screen_of(dump)
    finally:
        process.stdin.close()
    try:
        with open(log, encoding="latin-1") as f:
            text = f.read()
    except OSError:
        return "Bochs wrote no log"
    if "Shutdown port: shutdown requested" not in text:
        return "Bochs ended before QUIT.COM ran:\n" + text[-2000:]
    return None


# The batch file writes the program's status, since the emulator's own
# status can't carry it from both emulators alike.
def status_ladder(drive):
    return "".join(f"IF ERRORLEVEL {n} GOTO S{n}\r\n" for n in (3, 2, 1)) + "GOTO S0\r\n" + "".join(
        f":S{n}\r\nECHO {n} > {drive}\\STATUS.TXT\r\nGOTO END\r\n" for n in (0, 1, 2, 3)) + ":END\r\n"


class Boot:
    """One boot of a kernel: its own copy of the image, a command line run
    from AUTOEXEC.BAT with its output in A:\\OUT.TXT, and the status."""

    def __init__(self, kernel, images, folder, limit=FLOOR):
        self.kernel = kernel
        self.limit = limit  # seconds the emulator may run
        self.folder = folder
        self.image = os.path.join(folder, "A.IMG")
        shutil.copy(os.path.join(images, kernel.image), self.image)
        os.chmod(self.image, 0o644)
        self.disk = Disk(self.image)
        self.quit = os.path.join(images, "QUIT.COM")
        self.drive_b = None
        self.config = []  # lines added to CONFIG.SYS
        self.before = []  # batch lines before the program's
        self.launcher = None  # a test tool that runs the program, as "BREAKER 5"
        self.breaker = None   # BREAKER.COM on the host

    def no_medium(self):
        return DriveB(None)

    def drive_b_disk(self):
        return Disk(self.drive_b.image)

    def blank_b(self, read_only=False):
        """A freshly formatted floppy in drive B:; returns its Disk."""
        image = format_disk(os.path.join(self.folder, "B.IMG"), self.kernel.floppy)
        self.drive_b = DriveB(image, read_only)
        return Disk(image)

    def run(self, command_line, before=()):
        """Runs `command_line` > A:\\OUT.TXT; returns (status or None, problem)."""
        mtools("mcopy", "-D", "o", "-i", self.image, self.quit, "::/QUIT.COM")
        if self.config:
            config = (self.disk.read("CONFIG.SYS") or b"").decode("latin-1").rstrip("\r\n\x1a")
            self.disk.write("CONFIG.SYS", config + "\r\n" + "".join(f"{l}\r\n" for l in self.config))
        # The MS-DOS 4.00 beta's COMMAND.COM knows no "@" and runs a program
        # by its bare name only.
        batch = ("ECHO OFF\r\n" + "".join(f"{l}\r\n" for l in before)
                 + command_line + " > A:\\OUT.TXT\r\n"
                 + status_ladder("A:") + "QUIT\r\n")
        self.disk.write("AUTOEXEC.BAT", batch)
        if self.kernel.emulator == "qemu":
            problem = run_qemu(self.folder, self.image, self.drive_b, self.limit)
        else:
            problem = run_bochs(self.folder, self.image, self.drive_b, self.kernel.floppy, self.limit)
        status = self.disk.read("STATUS.TXT")
        try:
            status = int(status.decode("latin-1").strip())
        except (AttributeError, ValueError):
            status = None
        return status, problem


DOS_PATHS = {"TMP": "A:", "ROOT": "A:\\ROOT", "LIST": "A:\\LIST.TXT", "WORK": "A:\\WORK"}


def on_drive(path):
    """"A:\\WORK" as (drive letter, path below its root)."""
    drive, _, rest = path.partition(":")
    return drive.upper(), rest.replace("\\", "/").strip("/")


def check_outcome(case, boot, status, problem, args, paths):
    if status is None:
        return ["no exit status: the program did not end" + (f"; {problem}" if problem else "")]
    # A kernel that hangs after the program has ended hangs the board too.
    problems = [f"after the program: {problem}"] if problem else []
    if status != case.status:
        problems.append(f"status {status}, want {case.status}")
    console = check_console(case, boot.disk.read("OUT.TXT") or b"", list_of(args), paths, "\r\n", "dos")
    if console:
        problems.append(console)
    drive, folder = on_drive(fill(case.work_dir, paths))
    # A work folder on a drive with no diskette holds nothing to read back.
    reachable = drive == "A" or (boot.drive_b is not None and boot.drive_b.image is not None)
    if case.work is not None and reachable:
        got = (boot.disk if drive == "A" else boot.drive_b_disk()).files(folder)
        # The kernel gives every file an upper-case name.
        got = None if got is None else {k.upper(): v for k, v in got.items()}
        want = {k.upper(): v for k, v in case.work.items()}
        if got != want:
            problems.append(f"work folder:\n  want {want!r}\n  got  {got!r}")
    return problems


def run_case(case, kernel, com, images, breaker=None, limit=FLOOR):
    folder = tempfile.mkdtemp(prefix=f"gavrel-{kernel.name}-")
    try:
        boot = Boot(kernel, images, folder, limit)
        boot.breaker = breaker
        disk = boot.disk
        drive, tree_at = on_drive(fill(case.tree_at, DOS_PATHS))
        disk.lay_out(tree_at, case.tree)
        if tree_at.upper() != "ROOT":
            disk.mkdir("ROOT")
        disk.mkdir("WORK")
        disk.write("LIST.TXT", case.names)
        for name, content in case.before.items():
            disk.write(f"WORK/{name}", content)
        mtools("mcopy", "-D", "o", "-i", boot.image, com, "::/GAVREL.COM")
        paths = dict(DOS_PATHS)
        if case.emulation.commands:
            # GAVREL.COM and QUIT.COM are run by their bare names, found from any folder.
            boot.before.append("PATH A:\\")
        boot.before.extend(case.emulation.commands)
        if case.emulation.boot_setup:
            case.emulation.boot_setup(boot, paths)
        args = [fill(a, paths) for a in (case.args if case.args is not None else ["{ROOT}", "{LIST}", "{WORK}"])]
        args = [a if a.startswith("/") else a.replace("/", "\\") for a in args]  # a switch stays one
        paths["SCAN"] = operands(args)[0] if operands(args) else ""  # the progress lines show the root as given
        program = [boot.launcher, "A:\\GAVREL.COM"] if boot.launcher else ["GAVREL"]
        status, problem = boot.run(" ".join(program + args), boot.before)
        return check_outcome(case, boot, status, problem, args, paths)
    except DiskFull:
        return NotHere(f"its tree does not fit {kernel.name}'s boot floppy")
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        return [f"could not run: {error}"]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def bare_boot(kernel, images):
    """Seconds a boot that runs nothing takes; raises RuntimeError when it fails."""
    folder = tempfile.mkdtemp(prefix=f"gavrel-{kernel.name}-")
    try:
        boot = Boot(kernel, images, folder, FIRST_BOOT)
        start = time.monotonic()
        status, problem = boot.run("REM")
        took = time.monotonic() - start
        if status != 0 or problem:
            raise RuntimeError(f"a boot that runs nothing failed: status {status}, {problem}")
        return took
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def timed_boot(kernel, images, at_once):
    """The slowest of `at_once` bare boots run together: what one boot takes
    here while the cases keep that many emulators busy."""
    with ThreadPoolExecutor(max_workers=at_once) as pool:
        return max(pool.map(lambda _: bare_boot(kernel, images), range(at_once)))


def running_in(folder):
    """The ids of the processes still working in `folder`, ours or orphans
    of ours (Bochs outlives the script that started it)."""
    found = []
    for pid in (int(entry) for entry in os.listdir("/proc") if entry.isdigit()):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue
        if cwd in (folder, folder + " (deleted)"):
            found.append(pid)
    return found


def hang_problems(kernel, com, images, limit):
    """A run of a program that never ends must be a failure, said to have
    timed out, with the program's screen shown and no emulator left."""
    folders = []

    def hanging(boot, paths):
        boot.disk.write("HANG.COM", HANG_COM)
        boot.launcher = "HANG"  # which never starts GAVREL.COM
        folders.append(boot.folder)

    case = Case("never ends", tree={"A.EXE": b""}, names="A\n", emulation=Emulation(boot_setup=hanging))
    problems = run_case(case, kernel, com, images, limit=limit)
    left = running_in(folders[0]) if folders else []
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wrong = []
    timed_out = f"did not end within {limit:.0f} s"
    if len(problems) != 1 or not problems[0].startswith("no exit status") or timed_out not in problems[0]:
        wrong.append(f"not failed as a run that {timed_out}: {problems!r}")
    elif HANG_SAYS not in problems[0]:
        wrong.append("the screen shown is not the program's:\n" + problems[0])
    if left:
        wrong.append(f"processes left running: {left}")
    return wrong


# The disk error handler's "may the call fail?" test, `test $0x08, %ah`
# then `jz`: with the mask 0 it answers as on a kernel that knows no fail.
FAIL_ALLOWED_TEST = bytes([0xF6, 0xC4, 0x08, 0x74])


def as_without_fail(com, folder):
    """A copy of GAVREL.COM whose disk error handler never answers "fail"."""
    with open(com, "rb") as f:
        image = f.read()
    if image.count(FAIL_ALLOWED_TEST) != 1:
        raise SystemExit(f"{com}: the disk error handler's test of AH is not there once")
    path = os.path.join(folder, "GAVREL.COM")
    with open(path, "wb") as f:
        f.write(image.replace(FAIL_ALLOWED_TEST, bytes([0xF6, 0xC4, 0x00, 0x74])))
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kernel", choices=sorted(KERNELS), required=True)
    parser.add_argument("--com", required=True, help="GAVREL.COM")
    parser.add_argument("--images", default=IMAGES, help="the folder of the boot images")
    parser.add_argument("--breaker", help="BREAKER.COM, for the cases that press Ctrl-C")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--without-fail", action="store_true",
                        help="answer disk errors as on kernels that know no fail")
    options = parser.parse_args()
    kernel = KERNELS[options.kernel]
    lacking, images_only = missing(kernel, options.images)
    if lacking:
        # The boot images come from beside the project, no package.
        return nothing_ran(f"{lacking}; no case ran on {kernel.name}", NotHere if images_only else Skip)
    cases = [c for c in CASES if (("dos" in c.systems and c.emulation.dosbox_disk is None) or kernel.name in c.systems)
             and (not options.only or options.only in c.name)]
    com = os.path.abspath(options.com)
    at_once = max(1, min(workers(), len(cases)))
    try:
        boot_seconds = timed_boot(kernel, options.images, at_once)
    except RuntimeError as error:
        summary = Summary()
        summary.record(f"boot {kernel.name}", [str(error)])
        return summary.close()
    limit = max(FLOOR, BOOTS * boot_seconds)
    print(f"{at_once} boots at once took {boot_seconds:.1f} s: each run may take {limit:.0f} s")
    hang = hang_limit = None
    if not options.only:
        hang_limit = max(5, HANG_BOOTS * boot_seconds)
        hang = Case(f"a program that never ends fails after {hang_limit:.0f} s")
        cases.insert(0, hang)  # first, so its wait overlaps the cases'
    with tempfile.TemporaryDirectory(prefix="gavrel-without-fail-") as tmp:
        if options.without_fail:
            com = as_without_fail(com, tmp)
        return run_cases(cases, lambda case: hang_problems(kernel, com, options.images, hang_limit)
                         if case is hang else run_case(case, kernel, com, options.images, options.breaker, limit))


if __name__ == "__main__":
    sys.exit(main())
