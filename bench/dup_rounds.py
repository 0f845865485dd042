#!/usr/bin/env python3
"""Summarises rounds of hyperfine exports in which every tool ran once: per tool the median wall
time, the median CPU time (user + system), and the median over the rounds of its wall time
divided by that round's fastest peer (every tool but "ours"), so each ratio compares runs made
side by side under the same load.

Usage: dup_rounds.py ROUND.json [ROUND.json ...]
"""
import json
import statistics
import sys


def main():
    rounds = []
    for path in sys.argv[1:]:
        with open(path) as f:
            rounds.append({r["command"]: r for r in json.load(f)["results"]})
    tools = list(rounds[0])
    peers = [t for t in tools if t != "ours"]
    print(f"{'tool':7s} {'wall':>9s} {'CPU':>9s} {'user':>8s} {'system':>8s}  wall / fastest peer (per round)")
    for tool in tools:
        wall = [r[tool]["mean"] for r in rounds]
        user = [r[tool]["user"] for r in rounds]
        system = [r[tool]["system"] for r in rounds]
        cpu = [u + s for u, s in zip(user, system)]
        ratios = [r[tool]["mean"] / min(r[p]["mean"] for p in peers) for r in rounds]
        print(f"{tool:7s} {statistics.median(wall):8.3f}s {statistics.median(cpu):8.3f}s {statistics.median(user):7.3f}s "
              f"{statistics.median(system):7.3f}s  {statistics.median(ratios):.2f} ({', '.join(f'{x:.2f}' for x in ratios)})")
    fastest = [min(peers, key=lambda p: r[p]["mean"]) for r in rounds]
    print("fastest peer per round: " + ", ".join(fastest))


if __name__ == "__main__":
    main()
