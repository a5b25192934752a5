#!/usr/bin/env python3
"""Runs a table (the black-box cases, an archive table, the examples) on a
program built for another machine, under qemu-user: run_emulated.py
--qemu qemu-aarch64 --program arm64/gavrel [--beside gavrel] TABLE ARGS,
where "{program}" in ARGS stands for the launcher that runs the program
under the emulator. With --beside, every scan the archive tables make is
made again with the host's program, which must give the same status,
console, standard error and work folder (harness/scanning.py). Exits 77
when the emulator is missing, and with the table's status otherwise."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.dirname(HERE)]
from harness.emulated import emulated_env, emulated_launcher  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qemu", required=True, help="qemu-user for the program's machine")
    parser.add_argument("--program", required=True, help="the program built for that machine")
    parser.add_argument("--beside", help="the host's program, with which each archive table's scan is compared")
    parser.add_argument("table", nargs=argparse.REMAINDER, help="the table's script and its arguments")
    options = parser.parse_args()
    if shutil.which(options.qemu) is None:
        print(f"skip: {options.qemu} is not installed (apt-get install qemu-user); nothing ran")
        return 77
    if not options.table:
        parser.error("no table to run")
    with tempfile.TemporaryDirectory(prefix="gavrel-emulated-") as folder:
        os.chmod(folder, 0o755)  # the cases run the launcher as another user
        launcher = emulated_launcher(folder, options.qemu, options.program)
        env = emulated_env()
        if options.beside:
            env["GAVREL_TEST_BESIDE"] = os.path.abspath(options.beside)
        command = [arg.replace("{program}", launcher) for arg in options.table]
        return subprocess.run([sys.executable] + command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
