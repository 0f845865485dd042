#!/usr/bin/env python3
"""Builds the synthetic tree the storage-scan comparison walks.

About 1,000,000 entries in about 20,000 folders: a random recursive folder tree (mean depth about
ten), a few deep single-child chains, small files with real content, larger sparse files with a
written tail (so apparent and allocated totals differ), 1 % hard links and a few symbolic links.
The layout depends only on the seed, so every run measures the same tree.
"""
import os
import random
import sys
from multiprocessing import Pool

FOLDERS = 19_000
CHAIN_COUNT = 4
CHAIN_DEPTH = 250
FILES = 990_000
HARD_LINKS = 10_000
SYMLINKS = 200
SEED = 20261215


def folder_paths(root):
    rng = random.Random(SEED)
    parents = [None]
    names = [root]
    for i in range(1, FOLDERS):
        parents.append(rng.randrange(0, i))
        names.append(f"d{i:05d}")
    paths = [root]
    for i in range(1, FOLDERS):
        paths.append(os.path.join(paths[parents[i]], names[i]))
    for c in range(CHAIN_COUNT):
        base = paths[rng.randrange(0, FOLDERS)]
        for level in range(CHAIN_DEPTH):
            base = os.path.join(base, "c" if level else f"chain{c}")
            paths.append(base)
    return paths


def file_jobs(paths):
    rng = random.Random(SEED + 1)
    per_folder = [0] * len(paths)
    crowded = rng.sample(range(len(paths)), 10)  # a few folders hold thousands of entries
    for _ in range(FILES):
        i = rng.choice(crowded) if rng.random() < 0.05 else rng.randrange(len(paths))
        per_folder[i] += 1
    return [(paths[i], n, SEED + 2 + i) for i, n in enumerate(per_folder) if n]


def write_files(job):
    folder, count, seed = job
    rng = random.Random(seed)
    made = []
    for k in range(count):
        name = os.path.join(folder, f"f{k:05d}.{rng.choice(('txt', 'jpg', 'mp4', 'c', 'log', 'bin', 'dat'))}")
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        if rng.random() < 0.85:
            os.write(fd, b"x" * rng.randrange(0, 4096))
        else:  # sparse with a written tail: large apparent size, a few allocated blocks
            os.pwrite(fd, b"y", rng.randrange(8192, 4 << 20))
        os.close(fd)
        made.append(name)
    return made[: max(1, count // 50)]


def main():
    root = sys.argv[1]
    if os.path.exists(os.path.join(root, ".complete")):
        return
    paths = folder_paths(root)
    for p in paths:
        os.makedirs(p, exist_ok=True)
    with Pool(8) as pool:
        samples = [name for part in pool.imap_unordered(write_files, file_jobs(paths), 64) for name in part]
    rng = random.Random(SEED + 3)
    for i in range(HARD_LINKS):
        target = samples[rng.randrange(len(samples))]
        os.link(target, os.path.join(paths[rng.randrange(len(paths))], f"link{i:05d}"))
    for i in range(SYMLINKS):
        os.symlink("../" * (i % 3) + "elsewhere", os.path.join(paths[rng.randrange(len(paths))], f"sym{i:03d}"))
    open(os.path.join(root, ".complete"), "w").close()


if __name__ == "__main__":
    main()
