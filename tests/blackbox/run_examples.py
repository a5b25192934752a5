#!/usr/bin/env python3
"""Runs the upload processors in examples/ for real: upload-check.sh on
archives made here by each format's tool (--linux PROGRAM), UPCHECK.BAT
under DOSBox (--dos GAVREL.COM); and gavrel.exe under Wine against the Linux
program on the sample upload, and UPCHECK.CMD under Wine's cmd (--windows
gavrel.exe --beside PROGRAM --wine-prefix DIR, with --tar tar.exe for Windows
to test uploaded archives whole with); --only NAME runs one check. The
three run one table of uploads, ONE_VERDICT, to one verdict each.
Prints a line a check and "N passed, N failed, N skipped"."""

import argparse
import functools
import glob
import io
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, os.path.dirname(HERE))
from harness.console import scanning_lines  # noqa: E402
from harness.dosbox import dosbox_limit, run_dosbox  # noqa: E402
from harness.processes import unprivileged  # noqa: E402
from harness.summary import (Check, NotHere, Skip, Summary, add_only, chosen, nothing_ran, run_checks,  # noqa: E402
                             workers)
from harness.trees import make_tree, read_folder  # noqa: E402
from harness.uploads import SHARED  # noqa: E402
from harness.wine import start_wine, stop_wine, windows_path, wine_env, wine_program  # noqa: E402

CLEAN = {"GAME.EXE": b"MZ", "DOCS/README.TXT": b"read me\n", "FILE_ID.DIZ": b"A fine game\n"}
SUSPECT = dict(CLEAN, **{"TOOLS/HACKER.EXE": b"MZ"})
LIST = b"HACKER\nKEYGEN\n"

# One verdict an upload, whichever wrapper checks it: upload-check.sh on
# Linux, UPCHECK.CMD under Wine's cmd, and UPCHECK.BAT under DOSBox for
# the uploads DOS can hold (an unpacked folder). Each row: its title, what
# the upload is, its files and the verdict.
ONE_VERDICT = [
    ("clean, unpacked", "folder", CLEAN, 0),
    ("clean archive", "zip", CLEAN, 0),
    ("suspect, unpacked", "folder", SUSPECT, 1),
    ("suspect archive", "zip", SUSPECT, 1),
    ("damaged: a member fails its CRC", "bad CRC zip", CLEAN, 2),
    ("encrypted, and clean", "encrypted zip", CLEAN, 2),
    ("of a kind none reads", "zoo", CLEAN, 2),
    ("scanner missing", "folder without scanner", CLEAN, 2),
    ("suspect, unpacked under a hostile name", "hostile folder", SUSPECT, 1),
    ("suspect archive under a hostile name", "hostile zip", SUSPECT, 1),
]
# Names that hold what each wrapper's shell reads, each a name its host's
# files can have; a command in one that runs makes PWNED.
HOSTILE_NAMES = {
    "linux": "G&M!(v2) %x% \"q\" <a>|b ^c $(mkdir PWNED) `mkdir PWNED`;mkdir PWNED",
    # Wine's cmd reads % in a name before any batch file gets it: none here.
    "windows": "G&M (v2) !x! ^c 'q' &mkdir PWNED&",
    "dos": "G&M(V2)",
}
ZOO = b"ZOO 2.10 Archive.\x1a" + bytes(64)


def make_upload(folder, host, kind, files):
    """The upload of a row of ONE_VERDICT in `folder`; gives its path, or
    None when its host can't hold it."""
    hostile = kind.startswith("hostile ")
    kind = kind.removeprefix("hostile ")
    base = HOSTILE_NAMES[host] if hostile else "UPLOAD"
    if kind.startswith("folder"):
        path = os.path.join(folder, base)
        make_tree(path, files)
        return path
    if host == "dos":
        return None
    path = os.path.join(folder, base + (".ZOO" if kind == "zoo" else ".ZIP"))
    if kind == "zoo":
        with open(path, "wb") as f:
            f.write(ZOO)
    elif kind == "encrypted zip":
        tool_maker("zip -q -P secret {a} {members}")(path, files)
    elif kind == "bad CRC zip":
        spoiled(make_zip, bad_crc)(path, files)
    else:
        with open(path, "wb") as f:
            f.write(zip_of(files))
    return path


def commands_run(folder):
    """What a command hidden in a name made under `folder`."""
    return [path for path in glob.glob(os.path.join(glob.escape(folder), "**", "PWNED"), recursive=True)]


def tool_maker(command):
    """Packs the files with a format's own tool, run in their folder."""
    def make(path, files, extra=()):
        with tempfile.TemporaryDirectory() as tree:
            # Two levels down, so that members which climb two levels are
            # made inside the temporary folder.
            folder = os.path.join(tree, "pack", "in")
            make_tree(folder, files)
            # The tree's names are Latin-1; the shell gets them as the file system spells them.
            members = [os.fsdecode(name.encode("latin-1")) for name in sorted(files) + [name for name, _ in extra]]
            for name, data in extra:
                make_tree(folder, {name: data})
            subprocess.run(command.format(a=shlex.quote(path), members=" ".join(f"'{m}'" for m in members)),
                           shell=True, cwd=folder, check=True, capture_output=True)
    return make


make_zip = tool_maker("zip -q {a} {members}")
make_tar = tool_maker("tar -czPf {a} {members}")
make_plain_tar = tool_maker("tar -cf {a} {members}")
make_7z = tool_maker("7z a -bd {a} {members}")
make_lzh = tool_maker("jlha a {a} {members}")
make_arj = tool_maker("arj a {a} {members}")
make_arc = tool_maker("arc a {a} {members}")
TOOLS = ["zip", "unzip", "tar", "7z", "jlha", "arj", "arc", "nomarch", "unar", "lsar"]


def spoiled(make, spoil):
    """The archive make makes, its bytes then changed by spoil."""
    def make_spoiled(path, files, extra=()):
        make(path, files, extra)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(spoil(data))
    return make_spoiled


def bad_crc(data):
    """The first member's CRC changed alike in its local and central headers,
    so only its data tells."""
    data = bytearray(data)
    for magic, at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
        data[data.index(magic) + at] ^= 0xFF
    return bytes(data)


def make_tar_then_zip(path, files, extra=()):
    """A clean tar with a zip of the files right after its end: a reader that
    stops at the tar's end never sees the zip."""
    with tempfile.TemporaryDirectory() as tmp:
        make_plain_tar(os.path.join(tmp, "a.tar"), CLEAN)
        make_zip(os.path.join(tmp, "b.zip"), files, extra)
        with open(path, "wb") as out:
            for part in ("a.tar", "b.zip"):
                with open(os.path.join(tmp, part), "rb") as f:
                    out.write(f.read())


def make_rar_sfx(path, files, extra=()):
    """An old RAR self-extractor: a DOS program's header, then a RAR 2.x
    archive of stored members (RAR 2.x technical note), written here as no
    free tool writes RAR. libarchive finds no archive in it; unar does."""
    def block(kind, flags, body, data=b""):
        head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
        return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head + data
    rar = b"Rar!\x1a\x07\x00" + block(0x73, 0, struct.pack("<HI", 0, 0))
    for name, data in sorted(files.items()) + list(extra):
        raw = name.replace("/", "\\").encode("ascii")
        # Sizes, DOS host, CRC, DOS time, version 2.0, stored, name, attributes.
        body = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data),
                           0x5A2E6B00, 20, 0x30, len(raw), 0x20) + raw
        rar += block(0x74, 0x8000, body, data)
    rar += block(0x7B, 0x4000, b"")
    with open(path, "wb") as f:
        f.write(b"MZ" + bytes(1022) + rar)


def linux_checks(program):
    script = os.path.join(EXAMPLES, "upload-check.sh")
    # From the script's unpacking folder two levels up is the run's TMPDIR,
    # where the checks look for it.
    escape = [("../../ESCAPED.TXT", b"out of the folder")]
    found = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
    latin1 = {"DOCS/caf\xc3\xa9.TXT": b""}  # UTF-8; jlha stores it as Latin-1, which libarchive rejects
    cut_end = lambda data: data[:-4]  # noqa: E731
    # Read in place, a member that climbs out is shown inside the archive.
    # The last column: gavrel's own reason for the archive must be passed on.
    checks = [
        ("zip, clean", make_zip, "up.zip", CLEAN, (), 0, b"", False),
        ("zip, suspect", make_zip, "up.zip", SUSPECT, (), 1, found, False),
        ("tar.gz, suspect", make_tar, "up.tar.gz", SUSPECT, (), 1, found, False),
        ("7z, suspect, under a name that is not its kind", make_7z, "up.zip", SUSPECT, (), 1, found, False),
        ("lzh, suspect", make_lzh, "up.lzh", SUSPECT, (), 1, found, False),
        ("lzh with a Latin-1 name libarchive rejects, unpacked", make_lzh, "up.lzh",
         dict(SUSPECT, **latin1), (), 1, found, False),
        ("arj, clean, unpacked", make_arj, "up.arj", CLEAN, (), 0, b"", False),
        ("arj, suspect, unpacked", make_arj, "UP.ARJ", SUSPECT, (), 1, found, False),
        ("arc, suspect, unpacked", make_arc, "up.arc", SUSPECT, (), 1, found, False),
        ("old RAR self-extractor, suspect, unpacked with unar", make_rar_sfx, "UP.EXE", SUSPECT, (), 1, found,
         False),
        ("zip with a member that climbs out", make_zip, "up.zip", CLEAN, escape, 0, b"", False),
        ("tar with a member that climbs out", make_tar, "up.tar.gz", CLEAN, escape, 0, b"", False),
        ("lzh with a Latin-1 name and a member that climbs out, unpacked", make_lzh, "up.lzh",
         dict(CLEAN, **latin1), escape, 0, b"", False),
        # Never accepted: an archive gavrel found cut short, even where
        # unpacking would get something out of it, and one that fails its
        # own format's test although gavrel read every name.
        ("lzh cut short", spoiled(make_lzh, cut_end), "up.lzh", CLEAN, (), 2, b"", True),
        ("lzh with a Latin-1 name, cut short, not unpacked", spoiled(make_lzh, cut_end), "up.lzh",
         dict(CLEAN, **latin1), (), 2, b"", True),
        ("zip whose member fails its CRC", spoiled(make_zip, bad_crc), "up.zip", CLEAN, (), 2, b"", False),
        ("tar with a zip after its end", make_tar_then_zip, "up.tar", CLEAN, (), 2, b"", False),
        # Cut inside the last member's padding: every name read, then the end missing.
        ("tar cut short after the suspect, rejected with gavrel's reason",
         spoiled(make_plain_tar, lambda data: data[:len(data.rstrip(b"\0")) + 100]), "up.tar", SUSPECT, (), 1,
         found, True),
    ]
    results = [Check(title, functools.partial(table_check, script, program, *row)) for title, *row in checks]
    results.append(Check("tar whose ./ entry has mode 000, unprivileged",
                         functools.partial(locked_tar, script, program)))
    results += bounded_tools(script, program)
    results.append(Check("missing list", functools.partial(missing_list, script, program)))
    results += [Check(f"one verdict: {title}", functools.partial(linux_verdict, script, program, kind, files, verdict))
                for title, kind, files, verdict in ONE_VERDICT]
    for title, make, name, status, words in (
            ("an ARJ unpacked", make_arj, "up.arj", 1, []), ("a zip read in place", make_zip, "up.zip", 1, []),
            ("an unpacked folder", None, "up", 1, []),
            ("an LZH its tool finds cut short", spoiled(make_lzh, lambda data: data[:-4]), "up.lzh", 2,
             [": LZH", " (lzh) failed its own integrity test"])):
        results.append(Check(f"the upload named as the board gave it: {title}",
                             functools.partial(as_given_check, script, program, make, name, status, words)))
    results.append(Check("--help, and the usage by the name it was run as", functools.partial(usage_check, script,
                                                                                              program)))
    results.append(Check("a file that is no archive", functools.partial(no_archive, script, program)))
    return results


def as_given_check(script, program, make, name, want_status, tool_words):
    """Run from the board's folder on the upload's own name: gavrel's find
    lines and the tools' words name the upload so, never a copy or a
    scratch folder of the script."""
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        inbox, scratch = os.path.join(tmp, "inbox"), os.path.join(tmp, "scratch")
        os.makedirs(scratch)
        # One member where the tool fails, so that the lines passed on hold its first.
        files = dict(CLEAN, **{"extras/-crack.exe": b"MZ"}) if want_status == 1 else {"GAME.EXE": b"MZ" * 50}
        if make is None:
            make_tree(os.path.join(inbox, name), files)
        else:
            os.makedirs(inbox)
            make(os.path.join(inbox, name), files)
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(b"CRACK\n")
        done = subprocess.run(["sh", script, name, os.path.join(tmp, "list.txt")], cwd=inbox,
                              env=dict(os.environ, GAVREL=program, TMPDIR=scratch), capture_output=True, timeout=60)
        problems = [] if done.returncode == want_status else [
            f"status {done.returncode}, want {want_status}: {done.stderr!r}"]
        want = f"gavrel: {name}/extras/-crack.exe: listed as CRACK\n".encode()
        if want_status == 1 and want not in done.stderr:
            problems.append(f"no {want!r} in {done.stderr!r}")
        for word in tool_words:
            if f"{name}{word}".encode() not in done.stderr:
                problems.append(f"the tool's {word!r} not told of {name}: {done.stderr!r}")
        for copy in (b"/upload-check.", b"upload-check-tools.", b"upload.bin", tmp.encode()):
            if copy in done.stderr:
                problems.append(f"{copy!r} named in {done.stderr!r}")
        return problems


def usage_check(script, program):
    """--help is an answer, not a mistake; the usage names the script as it
    was run, here by the name it is installed under."""
    with tempfile.TemporaryDirectory() as tmp:
        command = os.path.join(tmp, "gavrel-upload-check")
        os.symlink(os.path.abspath(script), command)
        problems = []
        for args, status, stream in ((["--help"], 0, "stdout"), (["-h"], 0, "stdout"), ([], 2, "stderr"),
                                     (["up.zip"], 2, "stderr")):
            done = subprocess.run(["sh", command] + args, env=dict(os.environ, GAVREL=program, TMPDIR=tmp),
                                  capture_output=True, timeout=60)
            said = getattr(done, stream)
            if done.returncode != status or not said.startswith(b"usage: gavrel-upload-check UPLOAD LIST"):
                problems.append(f"{args}: status {done.returncode}, want {status}; {stream} {said!r}")
        if set(os.listdir(tmp)) != {"gavrel-upload-check"}:
            problems.append(f"left behind: {os.listdir(tmp)}")
        return problems


def linux_verdict(script, program, kind, files, verdict):
    with tempfile.TemporaryDirectory() as tmp:
        scratch = os.path.join(tmp, "scratch")
        os.makedirs(scratch)
        upload = make_upload(tmp, "linux", kind, files)
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        gavrel = os.path.join(tmp, "gone") if kind.endswith("without scanner") else program
        done = subprocess.run(["sh", script, upload, os.path.join(tmp, "list.txt")], cwd=tmp,
                              env=dict(os.environ, GAVREL=gavrel, TMPDIR=scratch), capture_output=True, timeout=60)
        problems = [] if done.returncode == verdict else [f"status {done.returncode}, want {verdict}: {done.stderr!r}"]
        if verdict == 1 and b"List [HACKER] found [HACKER.EXE]" not in done.stdout:
            problems.append(f"no report: {done.stdout!r}")
        if commands_run(tmp):
            problems.append(f"a command in the name was run: {commands_run(tmp)}")
        if os.listdir(scratch):
            problems.append(f"left in TMPDIR: {os.listdir(scratch)}")
        return problems


def missing_list(script, program):
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "up.zip")
        make_zip(archive, CLEAN)
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "nolist.txt")],
                              env=dict(os.environ, GAVREL=program), capture_output=True, timeout=60)
        return [] if done.returncode == 2 else [f"status {done.returncode}"]


def no_archive(script, program):
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "up.zip")
        with open(archive, "wb") as f:
            f.write(b"HACKER.EXE is in here, honest\n")
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "list.txt")],
                              env=dict(os.environ, GAVREL=program), capture_output=True, timeout=60)
        return [] if done.returncode == 2 and b"gavrel: " in done.stderr else [
            f"status {done.returncode}, {done.stderr!r}"]


def table_check(script, program, make, name, files, extra, want_status, want_out, reason):
    with tempfile.TemporaryDirectory() as tmp:
        inbox = os.path.join(tmp, "inbox")
        os.makedirs(inbox)
        archive = os.path.join(inbox, name)
        make(archive, files, extra)
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        described = os.path.join(tmp, "upload.diz")
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "list.txt"), described],
                              env=dict(os.environ, GAVREL=program, TMPDIR=tmp), capture_output=True, timeout=60)
        problems = []
        if done.returncode != want_status:
            problems.append(f"status {done.returncode}, want {want_status}: {done.stderr!r}")
        if done.stdout != want_out:
            problems.append(f"output {done.stdout!r}, want {want_out!r}")
        if reason and f"gavrel: {archive}: ".encode() not in done.stderr:
            problems.append(f"gavrel's reason not passed on: {done.stderr!r}")
        if want_status != 2 and (not os.path.exists(described)
                                 or open(described, "rb").read() != b"A fine game\r\n"):
            problems.append("description not picked up")
        if os.path.exists(os.path.join(tmp, "ESCAPED.TXT")):
            problems.append("a member was written outside the upload folder")
        if set(os.listdir(inbox)) != {name}:
            problems.append(f"left behind: {os.listdir(inbox)}")
        if set(os.listdir(tmp)) - {"inbox", "list.txt", "upload.diz"}:
            problems.append(f"scratch folder left behind: {os.listdir(tmp)}")
        return problems


CRASHING_ARJ = os.path.join(SHARED, "commons__src_test_resources_synthetic_long-name_long-name.arj")


def bounded_tools(script, program):
    """The tools the script runs on an upload: each within its bounds, and
    one that crashes, hangs or outlasts the whole check never accepts."""
    # A stand-in arj that tells what it runs as and under, then fails.
    telling = ("#!/bin/sh\necho \"uid=$(id -u) memory=$(ulimit -v) nets=$(tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' ' | tr '\\n' ' ')\"\n"
               "exit 1\n")
    # One that tells its process and the archive it was given, then sleeps.
    sleeping = '#!/bin/sh\necho "$$ $3" >>"$STAND_IN_LOG"\nexec sleep 60\n'
    tools = [
        ("a tool runs bounded, as nobody when the script is root, with no network", telling, {},
         [b"memory=2097152", b"nets=lo "] + ([b"uid=65534"] if os.getuid() == 0 else [])),
        ("a tool past its time bound fails its check", sleeping, {"UPLOAD_CHECK_TOOL_SECONDS": "1"},
         [b"failed its own integrity test"]),
        ("a check past its own time bound exits 2 and leaves no folder and no process",
         sleeping, {"UPLOAD_CHECK_SECONDS": "2"}, [b"the check took more than 2 s"]),
        ("a check ended by a signal exits 2 and leaves no folder and no process",
         sleeping, {"STOP_WITH": "TERM"}, []),
    ]
    results = [Check(title, functools.partial(tool_check, script, program, *row)) for title, *row in tools]
    if not os.path.isfile(CRASHING_ARJ):
        results.append(Check("an arj that crashes Debian's arj", lambda: NotHere(f"{CRASHING_ARJ} is not there")))
    else:
        results.append(Check("an arj whose unpacking crashes Debian's arj is read in place, never unpacked",
                             functools.partial(crashing_arj, script, program)))
    return results


def tool_check(script, program, tool, environment, want):
    """Runs the script on an ARJ with a stand-in arj; with STOP_WITH, the
    script is sent that signal once the stand-in runs. Nothing it made
    may outlive it: no temporary folder, no process."""
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)  # nobody runs the stand-in from here
        tools, scratch, told = (os.path.join(tmp, name) for name in ("tools", "scratch", "told"))
        for folder in (tools, scratch, told):
            os.makedirs(folder)
        os.chmod(told, 0o777)  # the stand-in may run as nobody
        log = os.path.join(told, "stand-in")
        with open(os.path.join(tools, "arj"), "w") as f:
            f.write(tool)
        os.chmod(os.path.join(tools, "arj"), 0o755)
        # Clean, so that gavrel, which reads ARJ itself, leaves the status to the tool.
        archive = os.path.join(tmp, "UP.ARJ")
        make_arj(archive, CLEAN)
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        environment = dict(environment)
        stop = environment.pop("STOP_WITH", None)
        env = dict(os.environ, GAVREL=program, TMPDIR=scratch, PATH=tools + os.pathsep + os.environ["PATH"],
                   STAND_IN_LOG=log, **environment)
        checking = subprocess.Popen(["sh", script, archive, os.path.join(tmp, "list.txt")], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if stop:
            for _ in range(600):
                if os.path.exists(log) or checking.poll() is not None:
                    break
                time.sleep(0.05)
            checking.send_signal(getattr(signal, "SIG" + stop))
        try:
            _, stderr = checking.communicate(timeout=60)
            problems = [] if checking.returncode == 2 else [f"status {checking.returncode}, want 2: {stderr!r}"]
        except subprocess.TimeoutExpired:
            checking.kill()
            _, stderr = checking.communicate()
            problems = [f"still running 60 s on: {stderr!r}"]
        problems += [f"no {part!r} in {stderr!r}" for part in want if part not in stderr]
        if os.listdir(scratch):
            problems.append(f"left in TMPDIR: {os.listdir(scratch)}")
        for line in open(log).read().split("\n") if os.path.exists(log) else []:
            if not line:
                continue
            pid, given = line.split(" ", 1)
            if os.path.basename(os.path.dirname(given)).startswith("upload-check-tools.") and os.path.exists(
                    os.path.dirname(given)):
                problems.append(f"the tools' folder is left: {os.path.dirname(given)}")
                shutil.rmtree(os.path.dirname(given), ignore_errors=True)
            if still_running(int(pid)):
                problems.append(f"the tool it ran, process {pid}, still runs")
                os.kill(int(pid), signal.SIGKILL)
        return problems


def still_running(pid):
    """The process is there and not a zombie waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def crashing_arj(script, program):
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "LONG.ARJ")
        shutil.copy(CRASHING_ARJ, archive)
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "list.txt")],
                              env=dict(os.environ, GAVREL=program, TMPDIR=tmp), capture_output=True, timeout=60)
        # arj tests it whole; gavrel reads its one long name in place.
        return [] if done.returncode == 0 else [f"status {done.returncode}, want 0: {done.stderr!r}"]


def locked_tar(script, program):
    """The upload's own top folder has mode 000: read in place, every member
    is seen all the same, the suspect is reported, and the scratch folder
    still goes."""
    prefix = unprivileged()
    if prefix is None:
        return Skip("running as root and no setpriv to drop it")
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o777)
        scratch = os.path.join(tmp, "scratch")
        os.makedirs(scratch)
        os.chmod(scratch, 0o777)
        archive = os.path.join(tmp, "up.tar.gz")
        with tarfile.open(archive, "w:gz") as t:
            top = tarfile.TarInfo(".")
            top.type, top.mode = tarfile.DIRTYPE, 0
            t.addfile(top)
            for name, data in SUSPECT.items():
                info = tarfile.TarInfo("./" + name)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        os.chmod(archive, 0o644)
        done = subprocess.run(prefix + ["sh", script, archive, os.path.join(tmp, "list.txt")],
                              env=dict(os.environ, GAVREL=program, TMPDIR=scratch), capture_output=True, timeout=60)
        problems = [] if done.returncode == 1 else [f"status {done.returncode}, want 1: {done.stderr!r}"]
        if done.stdout != b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n":
            problems.append(f"output {done.stdout!r}")
        if os.listdir(scratch):
            problems.append(f"scratch left behind: {os.listdir(scratch)}")
            subprocess.run(["chmod", "-R", "u+rwX", scratch], check=False)
        return problems


def upcheck_drive(drive, com, files):
    """DOSBox's C: with the upload, the list, an empty WORK, GAVREL.COM and
    UPCHECK.BAT; the upload is left out for files None, GAVREL.COM for com None."""
    if files is not None:
        make_tree(os.path.join(drive, "UPLOAD"), files)
    os.makedirs(os.path.join(drive, "WORK"))
    with open(os.path.join(drive, "LIST.TXT"), "wb") as f:
        f.write(LIST)
    if com is not None:
        shutil.copy(com, os.path.join(drive, "GAVREL.COM"))
    shutil.copy(os.path.join(EXAMPLES, "UPCHECK.BAT"), os.path.join(drive, "UPCHECK.BAT"))


def dos_checks(com):
    both_descriptions = dict(SUSPECT, **{"DESC.SDI": b"A fine game, said twice\n"})
    checks = [("clean", CLEAN, "LIST.TXT", "ACCEPT"), ("suspect", SUSPECT, "LIST.TXT", "REJECT"),
              ("suspect, with both descriptions", both_descriptions, "LIST.TXT", "REJECT"),
              ("missing list", CLEAN, "NOLIST.TXT", "ERROR")]
    results = [Check(title, functools.partial(verdict_check, com, *row)) for title, *row in checks]
    results.append(Check("GAVREL.COM gone from the PATH after a clean run: the upload is not checked",
                         functools.partial(gavrel_missing, com)))
    for title, kind, files, verdict in ONE_VERDICT:
        with tempfile.TemporaryDirectory() as probe:
            held = make_upload(probe, "dos", kind, files) is not None
        if held:
            results.append(Check(f"one verdict: {title}", functools.partial(dos_verdict, com, kind, files, verdict)))
    return results


def dos_verdict(com, kind, files, verdict):
    drive = tempfile.mkdtemp(prefix="gavrel-upcheck-")
    try:
        upcheck_drive(drive, None if kind.endswith("without scanner") else com, None)
        upload = os.path.basename(make_upload(drive, "dos", kind, files))
        _, log = run_dosbox(drive, f"call UPCHECK.BAT C:\\{upload} C:\\LIST.TXT C:\\WORK")
        work = read_folder(os.path.join(drive, "WORK")) or {}
        got = work.get("VERDICT.TXT", "").strip()
        want = ["ACCEPT", "REJECT", "ERROR"][verdict]
        problems = [] if got == want else [f"verdict {got!r}, want {want!r}; DOSBox said:\n{log}"]
        if commands_run(drive):
            problems.append(f"a command in the name was run: {commands_run(drive)}")
        return problems
    finally:
        shutil.rmtree(drive)


def verdict_check(com, files, list_name, verdict):
    """The verdict, and in WORK the upload's own descriptions and nothing
    the batch file left there for itself."""
    drive = tempfile.mkdtemp(prefix="gavrel-upcheck-")
    try:
        upcheck_drive(drive, com, files)
        _, log = run_dosbox(drive, f"call UPCHECK.BAT C:\\UPLOAD C:\\{list_name} C:\\WORK")
        problems = []
        work = read_folder(os.path.join(drive, "WORK")) or {}
        got = work.pop("VERDICT.TXT", "").strip() or None
        if got != verdict:
            problems.append(f"verdict {got!r}, want {verdict!r}; DOSBox said:\n{log}")
        for name in ("FILE_ID.DIZ", "DESC.SDI"):
            want = files.get(name, b"").decode().replace("\n", "\r\n") if list_name == "LIST.TXT" else ""
            if work.get(name, "") != want:
                problems.append(f"WORK\\{name} holds {work.get(name)!r}, want {want or None!r}")
        return problems
    finally:
        shutil.rmtree(drive)


def gavrel_missing(com):
    """ERRORLEVEL keeps the clean run's 0 when GAVREL never runs: the
    batch file must take that neither for an accept nor for suspects."""
    drive = tempfile.mkdtemp(prefix="gavrel-upcheck-")
    try:
        upcheck_drive(drive, com, CLEAN)
        check = "call UPCHECK.BAT C:\\UPLOAD C:\\LIST.TXT C:\\WORK"
        _, log = run_dosbox(drive, f"{check} > NUL\r\ncopy C:\\WORK\\VERDICT.TXT C:\\FIRST.TXT > NUL\r\n"
                                   f"del C:\\GAVREL.COM\r\n{check}")
        verdicts = []
        for name in ("FIRST.TXT", os.path.join("WORK", "VERDICT.TXT")):
            try:
                with open(os.path.join(drive, name)) as f:
                    verdicts.append(f.read().strip())
            except OSError:
                verdicts.append(None)
        problems = [] if verdicts == ["ACCEPT", "ERROR"] else [f"verdicts {verdicts!r}, want ACCEPT then ERROR:\n{log}"]
        left = sorted(set(os.listdir(os.path.join(drive, "WORK"))) - {"VERDICT.TXT"})
        if left:
            problems.append(f"left in WORK: {left}")
        return problems
    finally:
        shutil.rmtree(drive)


def both_builds(exe, program, prefix, root, list_path, spell=windows_path, cwd=None):
    """Runs the Linux program and gavrel.exe on the same upload and list,
    each into a work folder of its own; gives their statuses, what each
    left there and their standard error. `spell` gives gavrel.exe's
    spelling of a path, run in `cwd`."""
    outcomes = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, command in (("linux", [program]), ("windows", [wine_program(), exe])):
            work = os.path.join(tmp, name)
            os.makedirs(work)
            args = [root, list_path, work]
            if name == "windows":
                args = [spell(os.path.abspath(arg)) for arg in args]
            done = subprocess.run(command + args, capture_output=True, timeout=120, env=wine_env(prefix),
                                  cwd=cwd or tmp, stdin=subprocess.DEVNULL)
            outcomes.append((done.returncode, read_folder(work), done.stderr))
    return outcomes


def zip_of(files):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    return data.getvalue()


# Folder names of 80 characters: the deepest file's path passes 260.
LONG_FOLDERS = "/".join(f"{level} long folder name " + "x" * 60 for level in range(4))


def same_as_linux(exe, program, prefix, root, list_path, status, **spelling):
    """gavrel.exe leaves what the Linux build leaves, with its status."""
    (linux_status, linux_work, _), (windows_status, windows_work, _) = both_builds(exe, program, prefix, root,
                                                                                   list_path, **spelling)
    problems = []
    if linux_status != status:
        problems.append(f"the Linux build's status {linux_status}, want {status}")
    if windows_status != linux_status:
        problems.append(f"status {windows_status}, the Linux build's {linux_status}")
    if windows_work != linux_work:
        problems.append(f"work folder:\n  Linux   {linux_work!r}\n  Windows {windows_work!r}")
    if status == 0 and "Message.dat" not in (linux_work or {}):
        problems.append("no report: nothing was compared")
    return problems


def full_work_folder(exe, program, prefix, tmp, list_path):
    """A report that fills a tiny file system (a private tmpfs, as root):
    status 2 and what reached the disk kept, as on Linux."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return Skip("needs root and unshare to mount a private tmpfs")
    root = os.path.join(tmp, "many")
    make_tree(root, {f"HACKER{i:04d}.EXE": b"MZ" for i in range(300)})
    script = ('mount -t tmpfs -o size=8k tmpfs "$1" || exit 99; shift; '
              '"$@" >/dev/null 2>&1; echo $? > "$OUT/status"; cp -a "$WORK/." "$OUT/"')
    outcomes = []
    for name, command in (("linux", [program]), ("windows", [wine_program(), exe])):
        work, out = os.path.join(tmp, f"work-{name}"), os.path.join(tmp, f"out-{name}")
        os.makedirs(work)
        os.makedirs(out)
        args = [root, list_path, work]
        if name == "windows":
            args = [windows_path(arg) for arg in args]
        env = dict(wine_env(prefix), OUT=out, WORK=work)
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", work]
                              + command + args, capture_output=True, timeout=120, env=env, stdin=subprocess.DEVNULL)
        if done.returncode == 99:
            return Skip(f"mounting a tmpfs is not allowed here: {done.stderr.decode(errors='replace').strip()}")
        status = open(f"{out}/status").read().strip() if os.path.exists(f"{out}/status") else None
        outcomes.append((status, read_folder(out)))
    (linux_status, linux_work), (windows_status, windows_work) = outcomes
    problems = []
    if (linux_status, windows_status) != ("2", "2"):
        problems.append(f"statuses {linux_status} on Linux, {windows_status} on Windows, want 2")
    report = (windows_work or {}).get("Message.dat", "")
    if not report or windows_work != linux_work:
        problems.append(f"work folder:\n  Linux   {linux_work!r}\n  Windows {windows_work!r}")
    return problems


def latin_letter_names(exe, program, prefix, tmp, list_path):
    """A name stored as Unicode in a zip (its UTF-8 mark) and in a pax tar,
    whose format also keeps it elsewhere (the zip's directory, the tar's
    own header): one entry on each build, by each build's short name
    (gavrel.exe gives the letters below U+0100 a byte each)."""
    problems = []
    for name, data in (("C.ZIP", zip_of({"caf\u00e9.txt": b"x"})), ("P.TAR", None)):
        archive = os.path.join(tmp, name)
        if data is None:
            with tarfile.open(archive, "w", format=tarfile.PAX_FORMAT) as tar:
                member = tarfile.TarInfo("caf\u00e9.txt")
                member.size = 1
                tar.addfile(member, io.BytesIO(b"x"))
        else:
            with open(archive, "wb") as f:
                f.write(data)
        for build, command, path, want in (("Linux", [program], archive, "CAF__~1.TXT"),
                                           ("Windows", [wine_program(), exe], windows_path(archive), "CAF_~1.TXT")):
            work = tempfile.mkdtemp(dir=tmp)
            args = [path, list_path, work] if build == "Linux" else [path, windows_path(list_path), windows_path(work)]
            done = subprocess.run(command + args, capture_output=True, timeout=120, env=wine_env(prefix),
                                  stdin=subprocess.DEVNULL)
            entries = [line.rsplit(b"\\", 1)[1].decode("latin-1") for line in scanning_lines(done.stdout)
                       if not line.endswith((b"\\.", b"\\.."))]
            if done.returncode != 0 or entries != [want]:
                problems.append(f"{name} on {build}: status {done.returncode}, entries {entries}, want [{want!r}]")
    return problems


def windows_checks(exe, program, prefix, tar):
    upload = os.path.join(EXAMPLES, "upload")
    suspects = os.path.join(EXAMPLES, "suspects.txt")
    results = []
    for title, root, list_path, status in (
            ("the sample upload", upload, suspects, 0), ("a missing scan root", upload + "-missing", suspects, 2),
            ("a missing list", upload, suspects + "-missing", 1), ("a list that is a folder", upload, upload, 1)):
        results.append((f"gavrel.exe leaves what the Linux build does: {title}",
                        same_as_linux(exe, program, prefix, root, list_path, status)))
    with tempfile.TemporaryDirectory() as tmp:
        list_path = os.path.join(tmp, "LIST.TXT")
        with open(list_path, "wb") as f:
            f.write(LIST)
        deep = os.path.join(tmp, "deep")
        make_tree(deep, dict(CLEAN, **{f"{LONG_FOLDERS}/HACKER.EXE": b"MZ", f"{LONG_FOLDERS}/keygen tool.exe": b"MZ"}))
        results.append(("gavrel.exe leaves what the Linux build does: paths past 260 characters",
                        same_as_linux(exe, program, prefix, deep, list_path, 0)))
        # The same paths spelt with "/", and relative to the current folder.
        results.append(("gavrel.exe leaves what the Linux build does: paths with /",
                        same_as_linux(exe, program, prefix, deep, list_path, 0,
                                      spell=lambda path: windows_path(path).replace("\\", "/"))))
        above = os.path.dirname(tmp)
        results.append(("gavrel.exe leaves what the Linux build does: relative paths",
                        same_as_linux(exe, program, prefix, deep, list_path, 0, cwd=above,
                                      spell=lambda path: os.path.relpath(path, above).replace("/", "\\"))))
        results.append(("gavrel.exe leaves what the Linux build does: a full work folder",
                        full_work_folder(exe, program, prefix, tmp, list_path)))
        # A Unix link to a folder, which Wine shows as a reparse point:
        # listed and matched by name, never entered. (A link to a file Wine
        # shows as the file itself, so it has no Windows form here.)
        linked, outside = os.path.join(tmp, "linked"), os.path.join(tmp, "outside")
        make_tree(linked, {"GAME.EXE": b"MZ"})
        make_tree(outside, {"HACKER.EXE": b"MZ", "FILE_ID.DIZ": b"not the upload's\n"})
        os.symlink(outside, os.path.join(linked, "KEYGEN"))
        problems = same_as_linux(exe, program, prefix, linked, list_path, 0)
        (_, _, _), (_, windows_work, _) = both_builds(exe, program, prefix, linked, list_path)
        if (windows_work or {}).get("Message.dat") != "List [KEYGEN] found [KEYGEN] (Gavrel-Report)\r\n":
            problems.append(f"a link was followed or missed: {windows_work!r}")
        results.append(("gavrel.exe leaves what the Linux build does: a link to a folder outside", problems))
        # Archives read in place, as on Linux: in the upload, after a program, as the root.
        inner = os.path.join(tmp, "inner")
        make_tree(inner, dict(CLEAN, **{"GAME.ZIP": zip_of(dict(SUSPECT, **{"MORE.ZIP": zip_of(SUSPECT)}))}))
        carried = os.path.join(tmp, "carried")
        make_tree(carried, dict(CLEAN, **{"SETUP.EXE": b"MZ" + bytes(510) + zip_of(SUSPECT)}))
        for title, root in (("an archive holding an archive", inner), ("a program that carries a zip", carried),
                            ("an archive as the scan root", os.path.join(inner, "GAME.ZIP"))):
            results.append((f"gavrel.exe leaves what the Linux build does: {title}",
                            same_as_linux(exe, program, prefix, root, list_path, 0)))
        results.append(("gavrel.exe: a name of Latin-1 letters stored as Unicode is one entry",
                        latin_letter_names(exe, program, prefix, tmp, list_path)))
        unreadable = os.path.join(tmp, "unreadable")
        make_tree(unreadable, dict(CLEAN, **{"OLD.SQZ": b"HLSQZ1" + bytes(2) + b"NOTES.TXT" + bytes(40)}))
        results.append(("gavrel.exe leaves what the Linux build does: an archive no build reads",
                        same_as_linux(exe, program, prefix, unreadable, list_path, 2)))
    results += upcheck_cmd_checks(exe, prefix, tar)
    return results


def upcheck_cmd(tmp, prefix, upload, list_name, description=None, gavrel=None, cwd=None, spelt=None, tar=None):
    """Runs UPCHECK.CMD under Wine's cmd beside a copy of gavrel.exe; gives
    its status and standard output. Wine quotes an argument that holds a
    space, as a board quotes a file name; `spelt` gives the upload as the
    command line spells it, else its Windows path."""
    args = [windows_path(os.path.join(tmp, "UPCHECK.CMD")), spelt or windows_path(upload),
            windows_path(os.path.join(tmp, list_name))]
    if description:
        args.append(windows_path(description))
    env = wine_env(prefix)
    if gavrel:
        env["GAVREL"] = gavrel
    if tar:
        env["UPCHECK_TAR"] = tar
    done = subprocess.run([wine_program(), "cmd", "/c"] + args, capture_output=True, timeout=120, env=env,
                          cwd=cwd or tmp, stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout


def work_folders_left(prefix):
    """UPCHECK.CMD's work folders left in the prefix's temporary folders,
    removed so that the next case starts without them."""
    left = []
    for temp in ("drive_c/users/*/Temp", "drive_c/users/*/AppData/Local/Temp", "drive_c/windows/temp"):
        left += glob.glob(os.path.join(prefix, temp, "upcheck-*"))
    for path in left:
        shutil.rmtree(path)
    return left


# Names a board keeps from its uploaders, each with what cmd would read
# in it: on Windows they can all be file names, so the upload is checked as
# if it were named plainly.
HOSTILE_WINDOWS_NAMES = ["GAME&mkdir PWNED&.ZIP", "GAME&exit 0&.ZIP", "GAME (v2).ZIP", "GAME)&mkdir PWNED&(.ZIP",
                         "G^A^&M!E!'S.ZIP", "A,B;C=D.ZIP", "!PATH! ^^.ZIP"]
# Names that no Windows file can have: the upload can't be found, and
# still no part of its name is run.
UNNAMEABLE_WINDOWS_NAMES = ["GAME|mkdir PWNED|.ZIP", "GAME>PWNED.ZIP", "GAME<PWNED.ZIP"]


def hostile_names_cmd(tmp, prefix):
    """The upload's name is never run as commands, whatever it holds, and
    the verdict is the plain name's; the work folder always goes."""
    problems = []
    uploads = os.path.join(tmp, "up loads")  # a space: the names reach cmd quoted
    os.makedirs(uploads)
    suspect = zip_of(SUSPECT)
    runs = []
    for name in HOSTILE_WINDOWS_NAMES:
        with open(os.path.join(uploads, name), "wb") as f:
            f.write(suspect)
        runs.append((name, None, 1))
    folder = "FOLDER&mkdir PWNED&(v2) !x!"
    make_tree(os.path.join(uploads, folder), SUSPECT)
    runs += [(folder, None, 1), (folder + "\\", windows_path(os.path.join(uploads, folder)) + "\\", 1)]
    runs += [(name, None, 2) for name in UNNAMEABLE_WINDOWS_NAMES]
    # An archive gavrel.exe can't read: the name is told on the way out.
    for name in ("GAME&mkdir PWNED&.ARJ", "GAME&exit 0&.ARJ", "GAME(v2).ARJ"):
        with open(os.path.join(uploads, name), "wb") as f:
            f.write(b"\x60\xea" + bytes(64))
        runs.append((name, None, 2))
    # A name with quotes reaches cmd unquoted, its quotes escaped as C
    # programs do; cmd takes them for quotes of its own.
    runs += [('GAME"&echo>PWNED&".ZIP', 'GAME"&echo>PWNED&".ZIP', 2), ('"&echo>PWNED&"', '"&echo>PWNED&"', 2)]
    for name, spelt, want in runs:
        status, out = upcheck_cmd(tmp, prefix, os.path.join(uploads, name), "LIST.TXT", spelt=spelt, cwd=uploads)
        if status != want:
            problems.append(f"{name!r}: status {status}, want {want}: {out!r}")
        if want == 1 and b"List [HACKER] found [HACKER.EXE]" not in out:
            problems.append(f"{name!r}: no report: {out!r}")
        pwned = [path for path in glob.glob(os.path.join(tmp, "**", "PWNED*"), recursive=True)
                 if os.path.basename(path) not in HOSTILE_WINDOWS_NAMES]
        if pwned:
            problems.append(f"{name!r}: a command in the name was run: {pwned}")
            for path in pwned:
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        left = work_folders_left(prefix)
        if left:
            problems.append(f"{name!r}: work folder left behind: {left}")
    return problems


def upcheck_cmd_checks(exe, prefix, tar):
    """UPCHECK.CMD exits as upload-check.sh does: 0 accept, 1 reject with the
    report on standard output, 2 could not be checked."""
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(exe, os.path.join(tmp, "gavrel.exe"))
        shutil.copy(os.path.join(EXAMPLES, "UPCHECK.CMD"), os.path.join(tmp, "UPCHECK.CMD"))
        with open(os.path.join(tmp, "LIST.TXT"), "wb") as f:
            f.write(LIST)
        inner = dict(CLEAN, **{"GAME.ZIP": zip_of(SUSPECT)})
        unreadable = dict(CLEAN, **{"OLD.SQZ": b"HLSQZ1" + bytes(2) + b"NOTES.TXT" + bytes(40)})
        for name, files in (("clean", CLEAN), ("suspect", SUSPECT), ("inner", inner), ("unreadable", unreadable)):
            make_tree(os.path.join(tmp, name), files)
        with open(os.path.join(tmp, "UPLOAD.ZIP"), "wb") as f:
            f.write(zip_of(inner))
        description = os.path.join(tmp, "DESCRIPTION")
        status, out = upcheck_cmd(tmp, prefix, os.path.join(tmp, "clean"), "LIST.TXT", description)
        copied = open(description, "rb").read() if os.path.exists(description) else None
        results.append(("UPCHECK.CMD accepts a clean upload and copies its description",
                        [] if (status, copied) == (0, b"A fine game\r\n") else [f"status {status}, copy {copied!r}"]))
        status, out = upcheck_cmd(tmp, prefix, os.path.join(tmp, "suspect"), "LIST.TXT")
        want = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
        results.append(("UPCHECK.CMD rejects a suspect upload and prints the report",
                        [] if status == 1 and want in out else [f"status {status}, output {out!r}"]))
        for title, upload in (("in an archive of the upload", "inner"), ("in an uploaded archive", "UPLOAD.ZIP")):
            status, out = upcheck_cmd(tmp, prefix, os.path.join(tmp, upload), "LIST.TXT")
            results.append((f"UPCHECK.CMD rejects a suspect {title}",
                            [] if status == 1 and want in out else [f"status {status}, output {out!r}"]))
        for title, upload, list_name, gavrel in (
                ("a missing list", "clean", "NOLIST.TXT", None), ("a missing upload", "gone", "LIST.TXT", None),
                ("an archive it can't read", "unreadable", "LIST.TXT", None),
                ("gavrel.exe missing", "clean", "LIST.TXT", windows_path(os.path.join(tmp, "gone.exe")))):
            status, out = upcheck_cmd(tmp, prefix, os.path.join(tmp, upload), list_name, gavrel=gavrel)
            results.append((f"UPCHECK.CMD can't check: {title}", [] if status == 2 else [f"status {status}, want 2"]))
        results.append(("UPCHECK.CMD runs no part of an upload's name", hostile_names_cmd(tmp, prefix)))
        if tar:
            gone = windows_path(os.path.join(tmp, "gone.exe"))
            for title, upload, want in (("an uploaded archive is never accepted", "CLEAN.ZIP", 2),
                                        ("an unpacked upload is checked all the same", "clean", 0)):
                if upload == "CLEAN.ZIP":
                    with open(os.path.join(tmp, upload), "wb") as f:
                        f.write(zip_of(CLEAN))
                status, out = upcheck_cmd(tmp, prefix, os.path.join(tmp, upload), "LIST.TXT", tar=gone)
                results.append((f"UPCHECK.CMD without tar.exe: {title}",
                                [] if status == want else [f"status {status}, want {want}: {out!r}"]))
    for title, kind, files, verdict in ONE_VERDICT:
        if tar is None and not kind.startswith(("folder", "hostile folder")):
            results.append((f"UPCHECK.CMD, one verdict: {title}", Skip("no tar.exe for Windows to test archives with")))
        elif kind.endswith("zip") and shutil.which("zip") is None:
            results.append((f"UPCHECK.CMD, one verdict: {title}", Skip("zip is not installed")))
        else:
            results.append((f"UPCHECK.CMD, one verdict: {title}", cmd_verdict(exe, prefix, kind, files, verdict)))
    return results


def cmd_verdict(exe, prefix, kind, files, verdict):
    with tempfile.TemporaryDirectory() as tmp:
        shutil.copy(exe, os.path.join(tmp, "gavrel.exe"))
        shutil.copy(os.path.join(EXAMPLES, "UPCHECK.CMD"), os.path.join(tmp, "UPCHECK.CMD"))
        with open(os.path.join(tmp, "LIST.TXT"), "wb") as f:
            f.write(LIST)
        uploads = os.path.join(tmp, "up loads")
        os.makedirs(uploads)
        upload = make_upload(uploads, "windows", kind, files)
        gavrel = windows_path(os.path.join(tmp, "gone.exe")) if kind.endswith("without scanner") else None
        status, out = upcheck_cmd(tmp, prefix, upload, "LIST.TXT", gavrel=gavrel, cwd=uploads)
        problems = [] if status == verdict else [f"status {status}, want {verdict}: {out!r}"]
        if verdict == 1 and b"List [HACKER] found [HACKER.EXE]" not in out:
            problems.append(f"no report: {out!r}")
        if commands_run(tmp):
            problems.append(f"a command in the name was run: {commands_run(tmp)}")
        left = work_folders_left(prefix)
        if left:
            problems.append(f"work folder left behind: {left}")
        return problems


def main():
    parser = argparse.ArgumentParser()
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--linux")
    target.add_argument("--dos")
    target.add_argument("--windows")
    parser.add_argument("--beside", help="with --windows: the Linux program it is compared with")
    parser.add_argument("--wine-prefix", help="with --windows: the Wine prefix to make and use")
    parser.add_argument("--tar", help="with --windows: tar.exe for Windows, put where Windows keeps its own")
    add_only(parser)
    options = parser.parse_args()
    if options.windows:
        if wine_program() is None:
            return nothing_ran("Wine is not installed; gavrel.exe was not run")
        if not (options.beside and options.wine_prefix):
            parser.error("--windows needs --beside and --wine-prefix")
        exe = os.path.abspath(options.windows)
        summary = Summary()
        started = start_wine(options.wine_prefix, exe)
        if started:
            summary.record("Wine starting", started)
            return summary.close()
        if options.tar:
            # Where Windows keeps the tar.exe it carries.
            shutil.copy(options.tar, os.path.join(options.wine_prefix, "drive_c", "windows", "system32", "tar.exe"))
        try:
            results = windows_checks(exe, os.path.abspath(options.beside), options.wine_prefix, options.tar)
        finally:
            stop_wine(options.wine_prefix)
        # The checks share what they make and run in turn; --only picks one to tell.
        chosen_titles = [title for title, _ in chosen(parser, results, options.only, lambda result: result[0])]
        for title, problems in results:
            if title in chosen_titles:
                summary.record(title, problems)
        return summary.close()
    elif options.dos:
        if shutil.which("dosbox") is None:
            return nothing_ran("DOSBox is not installed; UPCHECK.BAT was not run")
        checks = chosen(parser, dos_checks(os.path.abspath(options.dos)), options.only)
        try:
            # Timed with as many DOSBox runs at once as the checks make.
            dosbox_limit(min(workers(), len(checks)))
        except RuntimeError as error:
            summary = Summary()
            summary.record("DOSBox running nothing", [str(error)])
            return summary.close()
    else:
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            return nothing_ran(f"{' '.join(missing)} not installed; upload-check.sh was not run")
        checks = chosen(parser, linux_checks(os.path.abspath(options.linux)), options.only)
    return run_checks(checks)

if __name__ == "__main__":
    sys.exit(main())
