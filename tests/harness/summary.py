"""The lines every test runner here prints: one a check ("ok", "FAIL" with
its problems below it, or "skip" with the reason), then "N passed, N failed"."""


import concurrent.futures
import os


class Skip(Exception):
    """A check that needs what this machine does not allow; says why."""


class Summary:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def record(self, title, problems):
        """`problems` empty: the check passed; a Skip: it could not run."""
        if isinstance(problems, Skip):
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
        """Prints the closing line; returns the runner's exit status."""
        from harness.emulated import beside_differences
        compared = beside_differences()
        if compared is not None:
            self.record(f"each of the {compared[0]} scans gives what the host's program gives", compared[1])
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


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
