#!/usr/bin/env python3
"""Runs one command and prints what it cost: wall seconds, peak resident memory, bytes read.

Usage: dup_measure.py COMMAND [ARGS...]
Output (one line): wall_s=… max_rss_mib=… rchar_mib=… read_mib=…
rchar counts every byte the process read through read-like calls (page cache included);
read_bytes only what had to come from the disk. Both are taken from /proc/PID/io after the
process has exited but before it is reaped, so nothing it read is missed.
"""
import os
import subprocess
import sys
import time


def main():
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - start
    io = {}
    with open(f"/proc/{child.pid}/io") as stats:
        for line in stats:
            key, value = line.split(":")
            io[key] = int(value)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{sys.argv[1]} failed")
    print(f"wall_s={wall:.2f} max_rss_mib={usage.ru_maxrss / 1024:.1f} "
          f"rchar_mib={io['rchar'] / 2**20:.1f} read_mib={io['read_bytes'] / 2**20:.1f}")


if __name__ == "__main__":
    main()
