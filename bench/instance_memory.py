"""Heap by owner at the peak of two heaptrack profiles of the headless host
holding one and nine instances, and what each owner costs one more instance;
see bench/instance-memory."""

import collections
import re
import sys

UNITS = {"B": 1, "K": 1e3, "M": 1e6, "G": 1e9}


def bytes_of(text):
    m = re.match(r"([0-9.]+)([KMG]?)B?$", text)
    return float(m.group(1)) * UNITS.get(m.group(2) or "B", 1) if m else 0.0


def peak_owners(path):
    """Peak bytes per allocating function, from heaptrack_print's list of the
    largest peak consumers (each heading names the innermost caller past the
    allocators)."""
    owners = collections.Counter()
    lines = open(path, errors="replace").read().split("\n")
    for i, line in enumerate(lines):
        m = re.match(r"^([0-9.]+[KMG]?B?) peak memory consumed over \d+ calls from", line)
        if m and i + 1 < len(lines):
            name = lines[i + 1].strip().replace("(anonymous namespace)", "{anonymous}")
            owner = re.sub(r"\(.*$", "", name) or name
            owners[owner] += bytes_of(m.group(1))
    return owners


def main():
    few, many, extra, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    a, b = peak_owners(few), peak_owners(many)
    total_a, total_b = sum(a.values()), sum(b.values())
    print("Heap at the peak (the listed owners): %.0f kB with one, %.0f kB with nine: %.0f kB one more instance"
          % (total_a / 1e3, total_b / 1e3, (total_b - total_a) / 1e3 / extra))
    print()
    print("%-72s %10s %12s" % ("Owner (allocating function)", "kB, one", "kB, +1 each"))
    rows = sorted((((b[o] - a[o]) / extra, o) for o in set(a) | set(b)), reverse=True)
    for per, owner in rows[:top]:
        print("%-72s %10.1f %12.1f" % (owner[:72], a[owner] / 1e3, per / 1e3))
    print("%-72s %10s %12.1f" % ("(the others listed)", "", sum(p for p, _ in rows[top:]) / 1e3))


if __name__ == "__main__":
    main()
