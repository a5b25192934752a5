#!/usr/bin/env python3
"""Runs a table (the black-box cases, an archive table, the examples) on a
program built for another machine, under qemu-user: run_emulated.py
--qemu qemu-aarch64 --program arm64/gavrel [--beside gavrel] TABLE ARGS,
where "{program}" in ARGS stands for the launcher that runs the program
under the emulator. With --beside, every scan the archive tables make is
made again with the host's program, which must give the same status,
console, standard error and work folder (harness/scanning.py). With
--reader-calls PLUGIN --arch ARCH --sandbox-source reader_sandbox.cpp,
every call the readers make behind their wall (which the emulator can't
load) is written down by the plugin, and each must be one the wall's
filter, built for ARCH, lets through. Exits 77 when the emulator is
missing, and with the table's status otherwise, or 1 when a reader made a
call its filter stops."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE)]
from harness.emulated import (SECCOMP_ARCHES, emulated_env, emulated_launcher, reader_call_problems,  # noqa: E402
                              seccomp_mark)
from harness.summary import Summary  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qemu", required=True, help="qemu-user for the program's machine")
    parser.add_argument("--program", required=True, help="the program built for that machine")
    parser.add_argument("--beside", help="the host's program, with which each archive table's scan is compared")
    parser.add_argument("--reader-calls", help="the qemu plugin that writes down the readers' calls")
    parser.add_argument("--arch", choices=sorted(SECCOMP_ARCHES), help="with --reader-calls: the program's machine")
    parser.add_argument("--sandbox-source", help="with --reader-calls: the source that lists the filter's calls")
    parser.add_argument("table", nargs=argparse.REMAINDER, help="the table's script and its arguments")
    options = parser.parse_args()
    if shutil.which(options.qemu) is None:
        print(f"skip: {options.qemu} is not installed (apt-get install qemu-user); nothing ran")
        return 77
    if not options.table:
        parser.error("no table to run")
    with tempfile.TemporaryDirectory(prefix="gavrel-emulated-") as folder:
        os.chmod(folder, 0o755)  # the cases run the launcher as another user
        log = os.path.join(folder, "reader-calls.log")
        plugin = None
        if options.reader_calls:
            if not (options.arch and options.sandbox_source):
                parser.error("--reader-calls needs --arch and --sandbox-source")
            plugin = f"{os.path.abspath(options.reader_calls)},log={log},mark={seccomp_mark(options.arch)}"
        launcher = emulated_launcher(folder, options.qemu, options.program, plugin)
        env = emulated_env()
        env["GAVREL_TEST_EMULATOR"] = options.qemu
        if options.beside:
            env["GAVREL_TEST_BESIDE"] = os.path.abspath(options.beside)
        command = [arg.replace("{program}", launcher) for arg in options.table]
        status = subprocess.run([sys.executable] + command, env=env).returncode
        if not options.reader_calls or status == 77:
            return status
        readers, problems = reader_call_problems(log, options.arch, options.sandbox_source)
        summary = Summary()
        summary.record(f"each call of the {readers} readers behind their wall is one their filter on "
                       f"{options.arch} lets through", problems)
        return summary.close() or status


if __name__ == "__main__":
    sys.exit(main())
