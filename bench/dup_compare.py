#!/usr/bin/env python3
"""Reads each tool's duplicate report and checks that all of them found the same groups.

Usage: dup_compare.py OURS RDFIND JDUPES FDUPES RMLINT
Every path is replaced by its (device, inode), so two tools that keep different links of one
hard-linked file still agree; a group is the set of those, and a report the set of its groups.
"""
import collections
import json
import os
import sys


def identity(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino)


def groups_of(lists):
    return {frozenset(identity(p) for p in paths) for paths in lists if len(paths) > 1}


def ours(text):
    return [line.rstrip("\n").split("\t") for line in text.splitlines() if line]


def blank_line_blocks(text):
    blocks, current = [], []
    for line in text.splitlines():
        if line.strip():
            current.append(line)
        elif current:
            blocks.append(current)
            current = []
    if current:
        blocks.append(current)
    return blocks


def rdfind(text):
    by_id = collections.defaultdict(list)
    for line in text.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        fields = line.split(" ", 7)
        by_id[abs(int(fields[1]))].append(fields[7])
    return list(by_id.values())


def rmlint(text):
    by_digest = collections.defaultdict(list)
    for entry in json.loads(text):
        if entry.get("type") == "duplicate_file":
            by_digest[(entry["size"], entry["checksum"])].append(entry["path"])
    return list(by_digest.values())


def main():
    names = ["ours", "rdfind", "jdupes", "fdupes", "rmlint"]
    parsers = [ours, rdfind, blank_line_blocks, blank_line_blocks, rmlint]
    reports = {}
    for name, parse, path in zip(names, parsers, sys.argv[1:]):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            reports[name] = groups_of(parse(f.read()))
    peers = [reports[n] for n in names[1:]]
    agreed = set.intersection(*peers)
    for name in names:
        print(f"{name}: {len(reports[name])} groups")
    print(f"groups all four peers agree on: {len(agreed)}")
    ok = reports["ours"] == agreed and all(p == agreed for p in peers)
    if not ok:
        for name in names:
            extra, lacking = reports[name] - agreed, agreed - reports[name]
            if extra or lacking:
                print(f"{name}: {len(extra)} groups beyond the agreed ones, {len(lacking)} agreed ones missing")
    print("same answer" if ok else "ANSWERS DIFFER")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
