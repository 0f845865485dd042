#!/usr/bin/env python3
"""Writes the duplicate-finder benchmark tree: about 100,000 files and 2 GB, always the same.

Usage: dup_make_tree.py DIR   (nothing is written when DIR/.complete exists)

What it holds, each in folders of a few hundred files:
  - 50,000 files under 4096 bytes, a few thousand of them identical (never candidates);
  - 45,000 files of 4 KiB to 28 KiB with random bytes: many share a size, none a content;
  - true duplicate sets: 4096-byte pairs, 40-100 KiB triples, 1-4 MiB pairs, 20-40 MiB pairs and
    one 48 MiB pair;
  - same-size decoys that differ from their twin only in the first, the middle or the last bytes;
  - files above 8 MiB that agree in the three sampled windows but differ between them;
  - hard links to some of the files above (a hard link is the same file, never a copy).
No folder is named like a developer or cache folder and no name is hidden, so every tool sees the
same files.
"""
import os
import random
import sys

KIB = 1024
MIB = 1024 * KIB


class Tree:
    def __init__(self, root):
        self.root = root
        self.count = 0
        self.rng = random.Random(20240601)

    def path(self, kind):
        folder = os.path.join(self.root, kind, f"d{self.count // 400:04d}")
        os.makedirs(folder, exist_ok=True)
        self.count += 1
        return os.path.join(folder, f"f{self.count:06d}.bin")

    def write(self, kind, data):
        path = self.path(kind)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def bytes(self, size):
        return self.rng.randbytes(size)


def with_byte_changed(data, at):
    changed = bytearray(data)
    changed[at] ^= 0xFF
    return bytes(changed)


def build(root):
    tree = Tree(root)
    linkable = []
    small_shared = [tree.bytes(tree.rng.randrange(1, 4096)) for _ in range(500)]
    for i in range(50_000):
        tree.write("small", small_shared[i % 500] if i % 10 == 0 else tree.bytes(tree.rng.randrange(1, 4096)))
    for _ in range(45_000):
        linkable.append(tree.write("unique", tree.bytes(tree.rng.randrange(4096, 28 * KIB))))
    sets = [(300, 2, 4096, 4096), (1000, 3, 40 * KIB, 100 * KIB), (60, 2, 1 * MIB, 4 * MIB),
            (4, 2, 20 * MIB, 40 * MIB), (1, 2, 48 * MIB, 48 * MIB)]
    for count, copies, low, high in sets:
        for _ in range(count):
            data = tree.bytes(tree.rng.randrange(low, high + 1))
            for _ in range(copies):
                linkable.append(tree.write("dups", data))
    for where in ("first", "middle", "last"):
        for _ in range(200):
            size = tree.rng.randrange(64 * KIB, 512 * KIB)
            data = tree.bytes(size)
            at = {"first": 100, "middle": size // 2, "last": size - 1}[where]
            tree.write("decoys", data)
            tree.write("decoys", with_byte_changed(data, at))
    for _ in range(4):
        size = tree.rng.randrange(10 * MIB, 16 * MIB)
        data = tree.bytes(size)
        tree.write("sampled", data)
        tree.write("sampled", with_byte_changed(data, 3 * MIB))  # between the first two windows
    links = os.path.join(root, "links")
    os.makedirs(links, exist_ok=True)
    for i, target in enumerate(tree.rng.sample(linkable, 500)):
        os.link(target, os.path.join(links, f"link{i:04d}.bin"))


def main():
    root = sys.argv[1]
    if os.path.exists(os.path.join(root, ".complete")):
        return
    os.makedirs(root, exist_ok=True)
    build(root)
    open(os.path.join(root, ".complete"), "w").close()


if __name__ == "__main__":
    main()
