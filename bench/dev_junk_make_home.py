#!/usr/bin/env python3
"""Builds the fake home folder the developer-junk comparison measures.

200 projects of the kinds the scan recognises, about 500,000 files in all, spread over the
project roots Developer, Projects and work: Node projects with deep node_modules trees and dist
folders, Rust projects with target folders, Python projects with bytecode caches and virtual
environments, Gradle and Go projects; plus npm's package cache, pip's cache and Xcode's
DerivedData. Most files are empty (the scan's cost is one status read per entry, as du's is) and
the rest hold a few bytes; each project kind has some members with one large allocated file, so
the scan lists folders above its thresholds. The layout depends only on the seed.

Usage: bench/dev_junk_make_home.py <home>   (an existing home built from the same seed is kept)
"""
import os
import random
import sys
from multiprocessing import Pool

SEED = 20261217
MIB = 1024 * 1024
ROOTS = ["Developer", "Projects", "work"]
# kind, count, (folder, files) pairs of generated trees
KINDS = [
    ("node", 80, [("node_modules", 4600), ("dist", 120), ("src", 60)]),
    ("rust", 50, [("target/debug", 1500), ("src", 40)]),
    ("python", 40, [(".venv/lib/python3.12/site-packages", 1100), ("pkg", 60)]),
    ("gradle", 15, [("build", 500), (".gradle", 200), ("src/main", 40)]),
    ("go", 15, [("bin", 10), ("cmd", 30)]),
]
MARKERS = {
    "node": {"package.json": "{}\n"},
    "rust": {"Cargo.toml": "[package]\n"},
    "python": {"pyproject.toml": "[project]\n", ".venv/pyvenv.cfg": "home = /usr/bin\n"},
    "gradle": {"build.gradle": "plugins {}\n"},
    "go": {"go.mod": "module x\n"},
}
# The folder of a kind that gets one large file in some projects, and how large.
LARGE = {"node": ("node_modules", 60 * MIB), "rust": ("target/debug", 25 * MIB), "python": (".venv", 22 * MIB),
         "gradle": ("build", 21 * MIB)}
EXTRA = [(".npm/_cacache/content-v2", 6000), ("Library/Caches/pip/http", 2000),
         ("Library/Developer/Xcode/DerivedData/App-aaa/Build", 2500),
         ("Library/Developer/Xcode/DerivedData/App-bbb/Build", 2500)]


def tree_jobs(rng, root, files, depth=5):
    """(folder, file count) jobs that place `files` files in a random tree below `root`."""
    folders = [root]
    for _ in range(max(1, files // 25)):
        parent = folders[rng.randrange(len(folders))]
        if parent.count(os.sep) - root.count(os.sep) >= depth:
            parent = root
        folders.append(os.path.join(parent, f"{rng.randrange(16 ** 5):05x}"))
    placed = [0] * len(folders)
    for _ in range(files):
        placed[rng.randrange(len(folders))] += 1
    return [(folder, count, rng.randrange(1 << 30)) for folder, count in zip(folders, placed)]


def write_folder(job):
    folder, count, seed = job
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, f"f{i:04d}{rng.choice(['.js', '.o', '.pyc', '.class', '.rlib'])}"), "wb") as f:
            if rng.random() < 0.25:
                f.write(b"x" * rng.randrange(1, 200))


def allocate(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.posix_fallocate(fd, 0, size)
    finally:
        os.close(fd)


def plan(home):
    rng = random.Random(SEED)
    jobs, large, markers = [], [], []
    n = 0
    for kind, count, trees in KINDS:
        for i in range(count):
            project = os.path.join(home, ROOTS[n % len(ROOTS)], f"{kind}-{i:03d}")
            n += 1
            for name, text in MARKERS[kind].items():
                markers.append((os.path.join(project, name), text))
            for folder, files in trees:
                jobs += tree_jobs(rng, os.path.join(project, folder), files)
                if kind == "python":
                    jobs.append((os.path.join(project, "pkg", "__pycache__"), 12, rng.randrange(1 << 30)))
            if kind in LARGE and i % 4 == 0:
                folder, size = LARGE[kind]
                large.append((os.path.join(project, folder, "blob.bin"), size))
    for folder, files in EXTRA:
        jobs += tree_jobs(rng, os.path.join(home, folder), files)
    return jobs, large, markers


def main():
    home = sys.argv[1]
    stamp = os.path.join(home, f".built-{SEED}")
    if os.path.exists(stamp):
        return
    jobs, large, markers = plan(home)
    with Pool() as pool:
        pool.map(write_folder, jobs, chunksize=64)
    for path, text in markers:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    for path, size in large:
        allocate(path, size)
    open(stamp, "w").close()


if __name__ == "__main__":
    main()
