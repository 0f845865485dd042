#!/usr/bin/env python3
"""Builds a chain of nested folders far deeper than PATH_MAX allows to name in one path.

Usage: deep_chain_make.py ROOT LEVELS

ROOT/d/d/.../d, LEVELS folders deep, each folder holding one file "f" of 100 bytes beside its
only subfolder. Every folder is made and entered relative to its parent's descriptor, since the
full path of the deeper ones is longer than the system accepts. A chain that is already complete
(a marker file records its depth) is left as it is.
"""
import os
import sys


def make_chain(root, levels):
    marker = os.path.join(root, ".levels")
    if os.path.exists(marker) and open(marker).read().strip() == str(levels):
        return
    if os.path.exists(root):
        sys.exit(f"{root} exists but is not a chain of {levels} levels; remove it first")
    os.makedirs(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    payload = b"x" * 100
    for _ in range(levels):
        os.mkdir("d", dir_fd=fd)
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = child
        file_fd = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(file_fd, payload)
        os.close(file_fd)
    os.close(fd)
    with open(marker, "w") as out:
        out.write(f"{levels}\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: deep_chain_make.py ROOT LEVELS")
    make_chain(sys.argv[1], int(sys.argv[2]))
