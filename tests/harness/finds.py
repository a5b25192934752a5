"""The lines on standard error that say where each find is."""

import re

FIND = re.compile(rb"^gavrel: (.*): listed as (.*)$")


def split_finds(stderr):
    """The lines that tell where each find is, and the rest of standard error."""
    lines = stderr.split(b"\n")
    finds = [line for line in lines if FIND.match(line)]
    return finds, b"\n".join(line for line in lines if not FIND.match(line))


def reasons(stderr):
    """Standard error without the lines that say where each find is."""
    return split_finds(stderr)[1]
