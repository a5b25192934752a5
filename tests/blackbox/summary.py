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
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def run_cases(cases, run):
    """Runs `run(case)` for every case, eight at a time, and prints one line
    a case by its name and the closing line; returns the exit status."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        results = list(pool.map(run, cases))
    summary = Summary()
    for case, problems in zip(cases, results):
        summary.record(case.name, problems)
    return summary.close()
