"""Trees laid out on disk from a table of {path: content or DIR}."""

import os

DIR = object()   # a tree entry that is a folder


def make_dirs(path):
    """os.makedirs without its recursion, for trees 1,025 levels deep."""
    missing = []
    while path and not os.path.isdir(path):
        missing.append(path)
        path = os.path.dirname(path)
    for folder in reversed(missing):
        os.mkdir(folder)


def make_tree(root, tree):
    make_dirs(root)
    for name, data in tree.items():
        path = os.path.join(root, name)
        if data is DIR:
            make_dirs(path)
            continue
        make_dirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(data)
