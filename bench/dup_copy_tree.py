#!/usr/bin/env python3
"""Copies real folders into a benchmark tree that every duplicate finder reads alike.

Usage: dup_copy_tree.py DEST SOURCE:NAME [SOURCE:NAME ...]
   (nothing is written when DEST/.complete exists)

Each SOURCE is copied to DEST/NAME with its regular files and folders only: symbolic links and
special files are left out (the tools differ in how they treat them), and a folder named like a
developer or cache folder that `jvq duplicates` skips (node_modules, dist, build, ...) gets a
trailing "_", so that all tools compare the same files. Contents, sizes and times are kept.
"""
import os
import shutil
import sys

# The names `jvq duplicates` leaves out (src/duplicates/duplicates.h), compared without case.
SKIPPED = {n.lower() for n in (
    ".git", ".svn", ".hg", "node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", "bower_components",
    "target", "build", "dist", ".gradle", "DerivedData", ".cargo", ".rustup", ".npm", ".yarn", ".pnpm-store",
    ".gem", ".m2", ".cocoapods", "__pycache__", ".venv", "venv", ".tox", ".conda", ".gradle-cache", ".docker",
    ".colima", ".lima", ".vagrant.d", "Caches", ".cache", ".Trash")}


def copy(source, dest):
    os.makedirs(dest, exist_ok=True)
    with os.scandir(source) as entries:
        for entry in entries:
            name = entry.name
            if entry.is_symlink():
                continue
            if entry.is_dir(follow_symlinks=False):
                target = name + "_" if name.lower() in SKIPPED else name
                copy(entry.path, os.path.join(dest, target))
            elif entry.is_file(follow_symlinks=False):
                shutil.copy2(entry.path, os.path.join(dest, name), follow_symlinks=False)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    dest = sys.argv[1]
    if os.path.exists(os.path.join(dest, ".complete")):
        return
    shutil.rmtree(dest, ignore_errors=True)
    for spec in sys.argv[2:]:
        source, _, name = spec.rpartition(":")
        copy(source, os.path.join(dest, name))
    open(os.path.join(dest, ".complete"), "w").close()


if __name__ == "__main__":
    main()
