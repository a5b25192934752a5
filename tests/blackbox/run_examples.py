#!/usr/bin/env python3
"""Runs the upload processors in examples/ for real: upload-check.sh on
archives made here by each format's tool (--linux PROGRAM), UPCHECK.BAT
under DOSBox (--dos GAVREL.COM). Prints a line a check and "N passed, N failed"."""

import argparse
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, HERE)
from run_cases import run_dosbox, unprivileged  # noqa: E402
from summary import Skip, Summary  # noqa: E402

CLEAN = {"GAME.EXE": b"MZ", "DOCS/README.TXT": b"read me\n", "FILE_ID.DIZ": b"A fine game\n"}
SUSPECT = dict(CLEAN, **{"TOOLS/HACKER.EXE": b"MZ"})
LIST = b"HACKER\nKEYGEN\n"


def make_tree(root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def tool_maker(command):
    """Packs the files with a format's own tool, run in their folder."""
    def make(path, files, extra=()):
        with tempfile.TemporaryDirectory() as tree:
            # Two levels down, so that members which climb two levels are
            # made inside the temporary folder.
            folder = os.path.join(tree, "pack", "in")
            make_tree(folder, files)
            members = sorted(files) + [name for name, _ in extra]
            for name, data in extra:
                make_tree(folder, {name: data})
            subprocess.run(command.format(a=path, members=" ".join(f"'{m}'" for m in members)),
                           shell=True, cwd=folder, check=True, capture_output=True)
    return make


make_zip = tool_maker("zip -q {a} {members}")
make_tar = tool_maker("tar -czPf {a} {members}")
make_7z = tool_maker("7z a -bd {a} {members}")
make_lzh = tool_maker("jlha a {a} {members}")
make_arj = tool_maker("arj a {a} {members}")
make_arc = tool_maker("arc a {a} {members}")
TOOLS = ["zip", "tar", "7z", "jlha", "arj", "arc", "nomarch", "lhasa"]


def linux_checks(program):
    script = os.path.join(EXAMPLES, "upload-check.sh")
    # From the script's unpacking folder two levels up is the run's TMPDIR,
    # where the checks look for it.
    escape = [("../../ESCAPED.TXT", b"out of the folder")]
    found = b"List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
    # Read in place, a member that climbs out is shown inside the archive.
    checks = [
        ("zip, clean", make_zip, "up.zip", CLEAN, (), 0, b""),
        ("zip, suspect", make_zip, "up.zip", SUSPECT, (), 1, found),
        ("tar.gz, suspect", make_tar, "up.tar.gz", SUSPECT, (), 1, found),
        ("7z, suspect, under a name that is not its kind", make_7z, "up.zip", SUSPECT, (), 1, found),
        ("lzh, suspect", make_lzh, "up.lzh", SUSPECT, (), 1, found),
        ("lzh with a Latin-1 name libarchive rejects, unpacked", make_lzh, "up.lzh",
         dict(SUSPECT, **{"DOCS/caf\u00e9.TXT": b""}), (), 1, found),  # jlha stores it as Latin-1
        ("arj, clean, unpacked", make_arj, "up.arj", CLEAN, (), 0, b""),
        ("arj, suspect, unpacked", make_arj, "UP.ARJ", SUSPECT, (), 1, found),
        ("arc, suspect, unpacked", make_arc, "up.arc", SUSPECT, (), 1, found),
        ("zip with a member that climbs out", make_zip, "up.zip", CLEAN, escape, 0, b""),
        ("tar with a member that climbs out", make_tar, "up.tar.gz", CLEAN, escape, 0, b""),
        ("lzh with a Latin-1 name and a member that climbs out, unpacked", make_lzh, "up.lzh",
         dict(CLEAN, **{"DOCS/caf\u00e9.TXT": b""}), escape, 0, b""),
    ]
    results = []
    for title, make, name, files, extra, want_status, want_out in checks:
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
            if want_status != 2 and (not os.path.exists(described)
                                     or open(described, "rb").read() != b"A fine game\r\n"):
                problems.append("description not picked up")
            if os.path.exists(os.path.join(tmp, "ESCAPED.TXT")):
                problems.append("a member was written outside the upload folder")
            if set(os.listdir(inbox)) != {name}:
                problems.append(f"left behind: {os.listdir(inbox)}")
            if set(os.listdir(tmp)) - {"inbox", "list.txt", "upload.diz"}:
                problems.append(f"scratch folder left behind: {os.listdir(tmp)}")
            results.append((title, problems))
    results.append(("tar whose ./ entry has mode 000, unprivileged", locked_tar(script, program)))
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "up.zip")
        make_zip(archive, CLEAN)
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "nolist.txt")],
                              env=dict(os.environ, GAVREL=program), capture_output=True, timeout=60)
        results.append(("missing list", [] if done.returncode == 2 else [f"status {done.returncode}"]))
    with tempfile.TemporaryDirectory() as tmp:
        archive = os.path.join(tmp, "up.zip")
        with open(archive, "wb") as f:
            f.write(b"HACKER.EXE is in here, honest\n")
        with open(os.path.join(tmp, "list.txt"), "wb") as f:
            f.write(LIST)
        done = subprocess.run(["sh", script, archive, os.path.join(tmp, "list.txt")],
                              env=dict(os.environ, GAVREL=program), capture_output=True, timeout=60)
        results.append(("a file that is no archive", [] if done.returncode == 2 and b"gavrel: " in done.stderr
                        else [f"status {done.returncode}, {done.stderr!r}"]))
    return results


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


def dos_checks(com):
    checks = [("clean", CLEAN, "LIST.TXT", "ACCEPT"), ("suspect", SUSPECT, "LIST.TXT", "REJECT"),
              ("missing list", CLEAN, "NOLIST.TXT", "ERROR")]
    results = []
    for title, files, list_name, verdict in checks:
        drive = tempfile.mkdtemp(prefix="gavrel-upcheck-")
        try:
            for name, data in files.items():
                path = os.path.join(drive, "UPLOAD", name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            os.makedirs(os.path.join(drive, "WORK"))
            with open(os.path.join(drive, "LIST.TXT"), "wb") as f:
                f.write(LIST)
            shutil.copy(com, os.path.join(drive, "GAVREL.COM"))
            shutil.copy(os.path.join(EXAMPLES, "UPCHECK.BAT"), os.path.join(drive, "UPCHECK.BAT"))
            _, log = run_dosbox(drive, f"call UPCHECK.BAT C:\\UPLOAD C:\\{list_name} C:\\WORK")
            problems = []
            try:
                with open(os.path.join(drive, "WORK", "VERDICT.TXT")) as f:
                    got = f.read().strip()
            except OSError:
                got = None
            if got != verdict:
                problems.append(f"verdict {got!r}, want {verdict!r}; DOSBox said:\n{log}")
            results.append((title, problems))
        finally:
            shutil.rmtree(drive)
    return results


def main():
    parser = argparse.ArgumentParser()
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--linux")
    target.add_argument("--dos")
    options = parser.parse_args()
    if options.dos:
        if shutil.which("dosbox") is None:
            print("skip: DOSBox is not installed; UPCHECK.BAT was not run")
            return 77
        results = dos_checks(os.path.abspath(options.dos))
    else:
        missing = [tool for tool in TOOLS if shutil.which(tool) is None]
        if missing:
            print(f"skip: {' '.join(missing)} not installed; upload-check.sh was not run")
            return 77
        results = linux_checks(os.path.abspath(options.linux))
    summary = Summary()
    for title, problems in results:
        summary.record(title, problems)
    return summary.close()


if __name__ == "__main__":
    sys.exit(main())
