"""Trees laid out on disk from a table: {path: content}, a path's parts
between "/", each name one byte a character (Latin-1, so that a table
can hold any byte a name may have), the content bytes, or DIR for a
folder. The folders on a path are made as needed."""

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


def entries(tree):
    """The table's (path, content) pairs; a content of another kind is a
    mistake in the table, told by its path."""
    for name, data in tree.items():
        if data is not DIR and not isinstance(data, bytes):
            raise TypeError(f"{name!r}: a tree's contents are bytes or DIR, not {type(data).__name__}")
        yield name, data


def make_tree(root, tree):
    root = os.fsencode(root)
    make_dirs(root)
    for name, data in entries(tree):
        path = os.path.join(root, name.encode("latin-1"))
        if data is DIR:
            make_dirs(path)
            continue
        make_dirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(data)


def read_folder(folder):
    """The files directly in `folder` by name, their contents as Latin-1
    text; None when there is no such folder."""
    if not os.path.isdir(folder):
        return None
    found = {}
    for name in os.listdir(folder.encode("latin-1")):
        path = os.path.join(folder.encode("latin-1"), name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name.decode("latin-1")] = f.read().decode("latin-1")
    return found
