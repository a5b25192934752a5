"""One run of the program on a scan root, a folder or an archive, with
its console, status, standard error and work folder kept for the checks."""

import os
import shutil
import subprocess
import tempfile

from harness.emulated import compare_beside
from harness.finds import reasons


class Run:
    def __init__(self, status, out, err, work):
        self.status, self.out, self.err, self.work = status, out, err, work
        # Standard error without the lines that say where each find is.
        self.reasons = reasons(err)


def work_files(work):
    files = {}
    for name in sorted(os.listdir(work)):
        with open(os.path.join(work, name), "rb") as f:
            files[name] = f.read()
    return files


def scan(program, root, tmp, words, probes=None, leaked=None, windows=False):
    """Runs the program on `root` with the list `words` (bytes) in `tmp`;
    the console shows the root's path as ROOT. With `probes`, what the run
    left open, and for an archive what it opened beside it, goes on
    `leaked`. `windows`: the program is gavrel.exe under Wine, given the
    Linux paths, which it reads from Wine's drive Z: and shows with "\\";
    its lines, ended with CR LF, are read as the Linux build's."""
    work = tempfile.mkdtemp(dir=tmp, prefix="work-")
    list_path = os.path.join(tmp, "list.txt")
    with open(list_path, "wb") as f:
        f.write(words)
    in_place = os.path.isfile(root)
    watch = in_place and probes is not None and probes.opens_shim is not None
    probe = probes.start(opens_under=tmp if watch else None) if probes else None
    done = subprocess.run([program, root, list_path, work], capture_output=True, timeout=600,
                          env=probe.env if probe else None)
    if probe:
        # Read in place, nothing but the archive, the list and the outputs
        # in WORK is opened: no member ever reaches the disk.
        leaked.extend(f"{os.path.basename(root)}: {leak}" for leak in probe.descriptor_problems())
        if watch:
            leaked.extend(probe.opened_beside((root, list_path, work), work))
        probe.close()
    files = work_files(work)
    compare_beside([root, list_path], done.returncode, done.stdout, done.stderr, work, files, work_files)
    shutil.rmtree(work)
    out, err = done.stdout, done.stderr
    if windows:
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
        out = out.replace(os.fsencode(root).replace(b"/", b"\\") + b"\\", b"ROOT\\")
    out = out.replace(os.fsencode(root) + b"\\", b"ROOT\\")
    return Run(done.returncode, out, err, files)
