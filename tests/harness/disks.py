"""FAT disk images for the DOS runs, filled and read back with mtools."""

import os
import re
import struct
import subprocess
import tempfile

from harness.console import latin
from harness import trees
from harness.trees import DIR

MTOOLS = dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1", TZ="UTC")


class DiskFull(RuntimeError):
    pass


def mtools(*args, check=True, long_names=False):
    env = dict(MTOOLS)
    if long_names:
        del env["MTOOLS_NO_VFAT"]
    done = subprocess.run(list(args), env=env, capture_output=True, timeout=60)
    if check and done.returncode != 0 and b"Disk full" in done.stderr:
        raise DiskFull(" ".join(args))
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {done.stderr.decode('latin-1', 'replace')}")
    return done


class Disk:
    """A disk image and the mtools commands that fill it and read it back.
    Paths are DOS paths below the drive's root, "\\" or "/" between parts."""

    def __init__(self, image):
        self.image = image

    def at(self, path):
        return "::/" + path.replace("\\", "/").lstrip("/")

    def mkdir(self, *paths):
        mtools("mmd", "-D", "o", "-i", self.image, *[self.at(p) for p in paths])

    def write(self, path, data, long_names=False):
        """Writes a file; with `long_names` a name that is no 8.3 name gets
        long-name slots and a short name such as HACKER~1.EXE."""
        with tempfile.NamedTemporaryFile() as f:
            f.write(data if isinstance(data, bytes) else latin(data))
            f.flush()
            mtools("mcopy", "-D", "o", "-i", self.image, f.name, self.at(path), long_names=long_names)

    def bytes_free(self):
        out = mtools("mdir", "-i", self.image, "::/").stdout.decode("latin-1")
        return int(re.search(r"([\d ]+) bytes free", out).group(1).replace(" ", ""))

    def fill(self, leave):
        """A file FILLER.BIN that leaves `leave` bytes free, a whole number of clusters."""
        self.write("FILLER.BIN", bytes(self.bytes_free() - leave))

    def remove(self, path):
        mtools("mdel", "-i", self.image, self.at(path))

    def attrib(self, path, *flags):
        """flags as mattrib takes them: "+h", "+s", "+r", "-a"..."""
        mtools("mattrib", "-i", self.image, *flags, self.at(path))

    def read(self, path):
        done = mtools("mtype", "-i", self.image, self.at(path), check=False)
        return done.stdout if done.returncode == 0 else None

    def names(self, folder):
        """The names of the folder's files in slot order, or None when it is
        not there."""
        done = mtools("mdir", "-a", "-b", "-i", self.image, self.at(folder) + "/", check=False)
        if done.returncode != 0:
            return None
        out = []
        for line in done.stdout.decode("latin-1").splitlines():
            line = line.strip().replace("\\", "/")
            if line.endswith("/"):  # a folder
                continue
            name = line.split("/")[-1]
            if name and name not in (".", ".."):
                out.append(name)
        return out

    def files(self, folder):
        """{name: content} of the files in `folder`, or None when it is not there."""
        names = self.names(folder)
        if names is None:
            return None
        found = {}
        for name in names:
            data = self.read(f"{folder}/{name}")
            if data is not None:
                found[name] = data.decode("latin-1")
        return found

    def lay_out(self, folder, tree):
        """Creates `tree` (as harness.trees lays one out) under `folder`, each folder's
        entries in the order the case table assumes: subfolders, then files,
        each in name order."""
        parents = {}
        for path, content in trees.entries(tree):
            parent, _, name = path.rpartition("/")
            parents.setdefault(parent, []).append((name, content))
            while parent:  # folders named only by their contents' paths
                grand, _, own = parent.rpartition("/")
                entries = parents.setdefault(grand, [])
                if (own, DIR) not in entries and not any(n == own for n, _ in entries):
                    entries.append((own, DIR))
                parent = grand
        self.mkdir(folder)
        for parent in sorted(parents, key=lambda p: (p.count("/"), p)):
            entries = parents[parent]
            base = f"{folder}/{parent}" if parent else folder
            folders = sorted(n for n, c in entries if c is DIR)
            if folders:
                self.mkdir(*[f"{base}/{n}" for n in folders])
            for name in sorted(n for n, c in entries if c is not DIR):
                self.write(f"{base}/{name}", dict(entries)[name])


HARD_DISK = (20, 16, 63)  # cylinders, heads, sectors: 10 MiB
HARD_DISK_PARTITION = f"@@{63 * 512}"  # where mtools finds its file system


def format_disk(path, kind):
    """A freshly formatted disk with clusters of 1 KiB, 2 KiB on a hard
    disk; returns its name for mtools, "path@@offset" for the partition of
    a hard disk. (MS-DOS 2 takes a floppy's format from its media byte, and
    DOSBox spoils the FAT of a hard disk with smaller clusters.)"""
    if kind != "hard disk":
        size = "1440" if kind == "1_44" else "360"
        with open(path, "wb") as f:
            f.truncate(int(size) * 1024)
        mtools("mformat", "-i", path, "-f", size, "-c", "2", "::")
        return path
    cylinders, heads, sectors = HARD_DISK
    total = cylinders * heads * sectors
    first = sectors  # the partition starts on the second track

    def chs(lba):
        c, h, s = lba // (heads * sectors), (lba // sectors) % heads, lba % sectors + 1
        return bytes([h, ((c >> 2) & 0xC0) | s, c & 0xFF])

    entry = (bytes([0x80]) + chs(first) + bytes([0x04]) + chs(total - 1)
             + struct.pack("<II", first, total - first))  # type 4: FAT16 below 32 MiB
    with open(path, "wb") as f:
        f.truncate(total * 512)
        f.seek(0x1BE)
        f.write(entry)
        f.seek(0x1FE)
        f.write(b"\x55\xaa")
    partition_image = path + HARD_DISK_PARTITION
    mtools("mformat", "-i", partition_image, "-T", str(total - first), "-h", str(heads), "-s", str(sectors),
           "-H", str(first), "-c", "4", "::")
    return partition_image


def full_hard_disk(path, leave, folder):
    """A hard disk image with `folder` and `leave` bytes free; returns the
    DOSBox command that mounts it as D:."""
    disk = Disk(format_disk(path, "hard disk"))
    disk.mkdir(folder)
    disk.fill(leave)
    cylinders, heads, sectors = HARD_DISK
    return f"imgmount d {path} -size 512,{sectors},{heads},{cylinders} -t hdd -fs fat"
