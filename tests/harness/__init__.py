"""What the Python test runners share: the check loop, the runs, their output."""
