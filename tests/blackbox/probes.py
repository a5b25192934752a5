"""The test libraries a Linux run preloads into the program (built from
tests/shims) and the checks on what they report after the run."""

import os
import tempfile


class Probes:
    def __init__(self, descriptor_shim, folder_shim):
        self.descriptor_shim = os.path.abspath(descriptor_shim)
        self.folder_shim = os.path.abspath(folder_shim)

    def start(self, folders_under=None, untyped=False, flip=None):
        """The environment of one run and a Run to check afterwards. With
        `folders_under`, folder reads below it lose their entry types
        (`untyped`) or flip the folder `flip` each time one ends."""
        return Run(self, folders_under, untyped, flip)


class Run:
    def __init__(self, probes, folders_under, untyped, flip):
        # The program may run as nobody: its reports go where it can write.
        self.folder = tempfile.mkdtemp(prefix="gavrel-probe-")
        os.chmod(self.folder, 0o777)
        self.descriptors = os.path.join(self.folder, "descriptors")
        self.folders = os.path.join(self.folder, "folders")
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
        self.env["LD_PRELOAD"] = " ".join(preload + [os.environ.get("LD_PRELOAD", "")]).strip()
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

    def folder_counts(self):
        """{"untyped": entries read without a type, "flips": folder flips}."""
        try:
            with open(self.folders) as f:
                words = f.read().split()
            return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}
        except (OSError, ValueError, IndexError):
            return {}

    def close(self):
        for name in (self.descriptors, self.folders):
            if os.path.exists(name):
                os.remove(name)
        os.rmdir(self.folder)
