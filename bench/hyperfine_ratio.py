#!/usr/bin/env python3
"""Prints two commands of a hyperfine JSON export side by side and the ratio of the first to the
second, by mean wall time and by CPU time (user + system).

Usage: bench/hyperfine_ratio.py <export.json> <our command name> <peer command name>
"""
import json
import sys

path, ours_name, peer_name = sys.argv[1:4]
runs = {r["command"]: r for r in json.load(open(path))["results"]}
ours, peer = runs[ours_name], runs[peer_name]
width = max(len(ours_name), len(peer_name))
for name, r in ((ours_name, ours), (peer_name, peer)):
    print(f"{name:{width}s} {r['mean']:.3f} s ± {r['stddev']:.3f} s  (user {r['user']:.3f} s, system {r['system']:.3f} s)")
cpu = lambda r: r["user"] + r["system"]
print(f"ratio ours/{peer_name.split()[0]}: wall {ours['mean'] / peer['mean']:.2f}, CPU {cpu(ours) / cpu(peer):.2f}")
