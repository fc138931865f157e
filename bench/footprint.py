#!/usr/bin/python3
"""Runs a command and prints the peak memory of its whole process tree in MiB.

  footprint.py CMD [ARG...]

GNU time reports the peak of the largest single process, which hides what a tool costs
when it runs many processes at once (GNU parallel with one image tool per core). This
samples every process below the command every 20 ms and sums their proportional set sizes
(shared library pages counted once across the processes that map them). A sample can miss
a spike shorter than the interval, so the figure is a slight underestimate. The command's
output goes to /dev/null; the exit status is the command's.
"""

import os
import subprocess
import sys
import time

INTERVAL = 0.02


def parents():
    result = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                result[int(name)] = int(fields[1])
            except (OSError, IndexError, ValueError):
                pass
    return result


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def tree_pss_kib(root):
    children = {}
    for pid, parent in parents().items():
        children.setdefault(parent, []).append(pid)
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        total += pss_kib(pid)
        pending += children.get(pid, [])
    return total


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: footprint.py CMD [ARG...]")
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        peak = max(peak, tree_pss_kib(process.pid))
        time.sleep(INTERVAL)
    print(f"{peak / 1024:.0f}")
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
