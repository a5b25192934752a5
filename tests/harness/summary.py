"""The lines every test runner here prints: one a check ("ok", "FAIL" with
its problems below it, or "skip" with the reason), then "N passed, N
failed, N skipped". A runner of which nothing ran exits with ctest's skip
code; one asked for every check (GAVREL_EVERY_CHECK=1, as CI asks, as root
with every package of scripts/test.sh installed) fails what it skips for
want of root, a program or a permission."""


import concurrent.futures
import os

SKIPPED = 77  # the runners' SKIP_RETURN_CODE in tests/CMakeLists.txt


class Skip(Exception):
    """A check that needs what this machine lacks and CI has (root, an
    installed program, a kernel's permission); says why."""


class NotHere(Skip):
    """A check that no machine runs for want of a package: it needs a file
    beside the project (../shared), or has no meaning on this target."""


def every_check_demanded():
    return os.environ.get("GAVREL_EVERY_CHECK") == "1"


def demanded(skip):
    """Whether a Skip counts as a failure in this run."""
    return every_check_demanded() and not isinstance(skip, NotHere)


def nothing_ran(why, skip=Skip):
    """Says why a runner ran none of its checks; returns its exit status:
    the skip code, or 1 where `skip`'s kind of check is demanded."""
    if demanded(skip(why)):
        print(f"FAIL  {why}, and every check was asked for")
        return 1
    print(f"skip: {why}")
    return SKIPPED


class Summary:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def record(self, title, problems):
        """`problems` empty: the check passed; a Skip: it could not run."""
        if isinstance(problems, Skip) and demanded(problems):
            self.failed += 1
            print(f"FAIL  {title}: skipped, and every check was asked for: {problems}")
        elif isinstance(problems, Skip):
            self.skipped += 1
            print(f"skip  {title}: {problems}")
        elif problems:
            self.failed += 1
            print(f"FAIL  {title}")
            for problem in problems:
                print("      " + str(problem).replace("\n", "\n      "))
        else:
            self.passed += 1
            print(f"ok    {title}")

    def close(self):
        """Prints the closing line; returns the runner's exit status: the
        skip code when no check ran, passed or failed."""
        from harness.emulated import beside_differences
        compared = beside_differences()
        if compared is not None:
            self.record(f"each of the {compared[0]} scans gives what the host's program gives", compared[1])
        print(f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped")
        if self.failed:
            return 1
        return 0 if self.passed else SKIPPED


def cpu_quota():
    """The cores a cgroup's CPU quota (cpu.max) allows, or None."""
    try:
        with open("/sys/fs/cgroup/cpu.max") as f:
            quota, period = f.read().split()
        return max(1, int(quota) // int(period))
    except (OSError, ValueError):  # no cgroup v2, or "max": no quota
        return None


def workers():
    """How many runs go at once: one a core this process may use (its CPU
    affinity, which taskset and `nproc` go by, and a cgroup's quota), and
    no more than the jobs ctest was given through CTEST_PARALLEL_LEVEL,
    which scripts/test.sh sets. The emulator tests take one lock in ctest,
    so one of them at a time runs this many."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    limits = [cores, os.cpu_count() or cores, cpu_quota() or cores]
    jobs = os.environ.get("CTEST_PARALLEL_LEVEL", "")
    if jobs.isdigit() and int(jobs) > 0:
        limits.append(int(jobs))
    return max(1, min(limits))


def run_cases(cases, run):
    """Runs `run(case)` for every case, `workers()` at a time, and prints
    one line a case by its name and the closing line; returns the exit
    status."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers()) as pool:
        results = list(pool.map(run, cases))
    summary = Summary()
    for case, problems in zip(cases, results):
        summary.record(case.name, problems)
    return summary.close()


class Check:
    """A check by its title, and the function that runs it: it returns the
    check's problems, or a Skip."""

    def __init__(self, name, run):
        self.name = name
        self.run = run


def add_only(parser, what="check"):
    parser.add_argument("--only", metavar="NAME", help=f"run only the {what} of this name")


def chosen(parser, cases, only, name_of=lambda case: case.name):
    """The cases `--only` picks, all without it; none picked is a usage error."""
    if only is None:
        return cases
    picked = [case for case in cases if name_of(case) == only]
    if not picked:
        parser.error(f"nothing is called {only!r}")
    return picked


def run_checks(checks):
    """run_cases for Checks."""
    return run_cases(checks, lambda check: check.run())
