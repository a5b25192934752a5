#!/usr/bin/env python3
"""Runs the black-box cases against the Linux program (--linux PROGRAM)
and prints one line a case and a closing "N passed, N failed" line."""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import CASES, DIR  # noqa: E402

BANNER_HEAD = "\nGavrel Scanning V1.0 \n"


def latin(text):
    return text.encode("latin-1")


def fill(template, paths):
    for key, value in paths.items():
        template = template.replace("{" + key + "}", value)
    return template


def make_tree(root, tree):
    os.makedirs(root, exist_ok=True)
    for name, content in sorted(tree.items(), key=lambda item: item[0].count("/")):
        path = latin(os.path.join(root, name))
        if content is DIR:
            os.makedirs(path, exist_ok=True)
        else:
            with open(path, "wb") as out:
                out.write(latin(content))


def read_folder(folder):
    if not os.path.isdir(folder):
        return None
    found = {}
    for name in os.listdir(latin(folder)):
        path = os.path.join(latin(folder), name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name.decode("latin-1")] = f.read().decode("latin-1")
    return found


def unprivileged():
    """A command prefix that drops root, so permissions hold in the test."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        return None
    nobody = pwd.getpwnam("nobody")
    return [setpriv, f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]


def check_console(case, out, list_path, paths):
    if not case.banner:
        return "expected no output" if out else None
    text = out.decode("latin-1")
    if not text.startswith(BANNER_HEAD):
        return "banner missing"
    rest = text[len(BANNER_HEAD):]
    notice, _, rest = rest.partition("\n")
    if not notice.strip() or not rest.startswith("\n"):
        return "notice line or empty line after it missing"
    rest = rest[1:]
    if case.console is None:
        return None
    expected = f"Open {list_path} \n" + fill(case.console, paths)
    return None if rest == expected else f"console differs:\n  want {expected!r}\n  got  {rest!r}"


def run_linux(case, program, prefix):
    tmp = tempfile.mkdtemp(prefix="gavrel-")
    try:
        os.chmod(tmp, 0o755)
        paths = {"TMP": tmp, "ROOT": f"{tmp}/ROOT", "LIST": f"{tmp}/LIST.TXT", "WORK": f"{tmp}/WORK"}
        make_tree(paths["ROOT"], case.tree)
        os.makedirs(paths["WORK"], exist_ok=True)
        os.chmod(paths["WORK"], 0o777)
        with open(paths["LIST"], "wb") as f:
            f.write(latin(case.names))
        for name, content in case.before.items():
            with open(os.path.join(paths["WORK"], name), "w") as f:
                f.write(content)
        if case.setup:
            case.setup(paths)
        work_dir = fill(case.work_dir, paths)
        if os.path.isdir(work_dir):
            os.chmod(work_dir, 0o777)
        args = [fill(a, paths) for a in (case.args or ["{ROOT}", "{LIST}", "{WORK}"])]
        done = subprocess.run(prefix + [program] + args, capture_output=True, timeout=60)
        problems = []
        if done.returncode != case.status:
            problems.append(f"status {done.returncode}, want {case.status}")
        console = check_console(case, done.stdout, args[1], paths)
        if console:
            problems.append(console)
        if case.work is not None:
            got = read_folder(work_dir)
            if got != case.work:
                problems.append(f"work folder:\n  want {case.work!r}\n  got  {got!r}")
        return problems
    finally:
        # Trees deeper than Python's recursion limit: leave it to the tools.
        subprocess.run(["chmod", "-R", "u+rwX", tmp], check=False)
        subprocess.run(["rm", "-rf", tmp], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True, help="the Linux program")
    options = parser.parse_args()
    prefix = unprivileged()
    passed = failed = skipped = 0
    for case in CASES:
        if "linux" not in case.systems:
            continue
        if prefix is None:
            print(f"skip  {case.name}: running as root and no setpriv to drop it")
            skipped += 1
            continue
        problems = run_linux(case, os.path.abspath(options.linux), prefix)
        if problems:
            failed += 1
            print(f"FAIL  {case.name}")
            for problem in problems:
                print("      " + problem)
        else:
            passed += 1
            print(f"ok    {case.name}")
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
