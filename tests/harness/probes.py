"""The test libraries a Linux run preloads into the program (built from
tests/shims) and the checks on what they report after the run."""

import os
import tempfile


class Probes:
    def __init__(self, descriptor_shim, folder_shim, opens_shim=None, read_failure_shim=None,
                 tampering_shim=None, missing_library_shim=None):
        absolute = lambda path: None if path is None else os.path.abspath(path)  # noqa: E731
        self.descriptor_shim = absolute(descriptor_shim)
        self.folder_shim = absolute(folder_shim)
        self.opens_shim = absolute(opens_shim)
        self.read_failure_shim = absolute(read_failure_shim)
        self.tampering_shim = absolute(tampering_shim)
        self.missing_library_shim = absolute(missing_library_shim)

    def start(self, folders_under=None, untyped=False, flip=None, opens_under=None, failing_reads=None,
              tampering=None, missing_library=None):
        """The environment of one run and a Run to check afterwards. With
        `folders_under`, folder reads below it lose their entry types
        (`untyped`) or flip the folder `flip` each time one ends. With
        `opens_under`, every open asked for below it is recorded. With
        `failing_reads` (NAME, BYTES), reads of a file NAME fail after
        BYTES. With `tampering` (the shim's settings without their
        GAVREL_TEST_ prefix), files and folders are tampered with the
        moment the program uses them. With `missing_library`, that library
        can't be loaded."""
        return Run(self, folders_under, untyped, flip, opens_under, failing_reads, tampering, missing_library)


class Run:
    def __init__(self, probes, folders_under, untyped, flip, opens_under, failing_reads, tampering,
                 missing_library):
        # The program may run as nobody: its reports go where it can write.
        self.folder = tempfile.mkdtemp(prefix="gavrel-probe-")
        os.chmod(self.folder, 0o777)
        self.descriptors = os.path.join(self.folder, "descriptors")
        self.folders = os.path.join(self.folder, "folders")
        self.opens_report = os.path.join(self.folder, "opens")
        self.reads = os.path.join(self.folder, "reads")
        self.tampering = os.path.join(self.folder, "tampering")
        preload = [probes.descriptor_shim]
        self.env = dict(os.environ, GAVREL_TEST_DESCRIPTOR_REPORT=self.descriptors)
        if folders_under is not None:
            preload.append(probes.folder_shim)
            self.env.update(GAVREL_TEST_FOLDERS_UNDER=os.path.realpath(folders_under),
                            GAVREL_TEST_FOLDER_REPORT=self.folders)
            if untyped:
                self.env["GAVREL_TEST_UNTYPED"] = "1"
            if flip is not None:
                self.env["GAVREL_TEST_FLIP"] = flip
        if opens_under is not None:
            preload.append(probes.opens_shim)
            self.env.update(GAVREL_TEST_OPENS_UNDER=os.path.realpath(opens_under),
                            GAVREL_TEST_OPENS_REPORT=self.opens_report)
        if failing_reads is not None:
            preload.append(probes.read_failure_shim)
            name, after = failing_reads
            self.env.update(GAVREL_TEST_READ_FAILS_OF=name, GAVREL_TEST_READ_FAILS_AFTER=str(after),
                            GAVREL_TEST_READ_REPORT=self.reads)
        if tampering is not None:
            preload.append(probes.tampering_shim)
            self.env.update({"GAVREL_TEST_" + key: value for key, value in tampering.items()})
            self.env["GAVREL_TEST_TAMPERING_REPORT"] = self.tampering
        if missing_library is not None:
            preload.append(probes.missing_library_shim)
            self.env["GAVREL_TEST_MISSING_LIBRARY"] = missing_library
        if None in preload:
            raise ValueError("a check needs a test library the runner was not given")
        # A program under an emulator gets them by another name, which the
        # emulator, a program of the host, leaves alone (harness/emulated.py).
        variable = os.environ.get("GAVREL_TEST_PRELOAD_VARIABLE", "LD_PRELOAD")
        self.env[variable] = " ".join(preload + [os.environ.get(variable, "")]).strip()
        # A sanitized program wants its runtime first; these libraries only look on.
        self.env["ASAN_OPTIONS"] = ":".join(
            filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))

    def descriptor_problems(self):
        """The program must close every descriptor it opened by its exit."""
        try:
            with open(self.descriptors) as f:
                at_start, at_exit, *still_open = f.read().split()
        except (OSError, ValueError):
            return ["no descriptor count: the program did not exit through exit()"]
        if int(at_exit) > int(at_start):
            return [f"{at_exit} descriptors open at exit, {at_start} at start: {' '.join(still_open)}"]
        return []

    def opens(self):
        """What the opens library recorded, (kind, flag, path) an open asked
        for, or None when it wrote no report at all."""
        try:
            with open(self.opens_report, "rb") as f:
                return [tuple(line.split(b" ", 2)) for line in f.read().splitlines()]
        except FileNotFoundError:
            return None

    def open_problems(self, expect_opens=True):
        """In the upload only regular files are opened, and folders with
        O_DIRECTORY (which opens nothing else): every other open asked for
        there (a pipe, a device, a socket, a link) is a problem. With
        `expect_opens`, a run that recorded no open at all is one too."""
        records = self.opens() or []
        if not records:
            return ["no open recorded in the upload: the program opens files past the shim"] if expect_opens else []
        return [f"opened {path.decode('latin-1')}, a {kind.decode()}" for kind, flag, path in records
                if kind not in (b"file", b"folder", b"none") and flag != b"folder-only"]

    def opened_beside(self, allowed, folder):
        """Every open recorded outside the `allowed` paths and `folder`."""
        records = self.opens()
        if records is None:
            return ["no open recorded: the archive was opened past the test library"]
        allowed = {os.path.realpath(p) for p in allowed}
        folder = os.path.realpath(folder)
        paths = [os.fsdecode(path) for _, _, path in records]
        return [f"opened {path} while reading an archive" for path in paths
                if path not in allowed and not path.startswith(folder + os.sep)]

    def count(self, report, word):
        try:
            with open(report) as f:
                words = f.read().split()
            return int(words[words.index(word) + 1])
        except (OSError, ValueError, IndexError):
            return 0

    def read_failures(self):
        return self.count(self.reads, "failed")

    def tampered(self):
        return self.count(self.tampering, "tampered")

    def folder_counts(self):
        """{"untyped": entries read without a type, "flips": folder flips}."""
        try:
            with open(self.folders) as f:
                words = f.read().split()
            return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}
        except (OSError, ValueError, IndexError):
            return {}

    def close(self):
        for name in (self.descriptors, self.folders, self.opens_report, self.reads, self.tampering):
            if os.path.exists(name):
                os.remove(name)
        os.rmdir(self.folder)
