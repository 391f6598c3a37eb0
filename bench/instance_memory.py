"""Heap by owner at the peak of two heaptrack profiles of the headless host
holding one and nine instances, and what each owner costs one more instance;
with "maps", the resident set of the two hosts by kind of mapping (the main
heap, thread stacks, the allocator's per-thread arenas, large blocks mapped
on their own, code and data of each file). See bench/instance-memory."""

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


def mappings(path):
    """(start, end, permissions, path, resident kB) of each mapping in a copy
    of /proc/<pid>/smaps."""
    result = []
    for line in open(path, errors="replace"):
        head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$", line)
        if head:
            result.append([int(head.group(1), 16), int(head.group(2), 16), head.group(3), head.group(4).strip(), 0])
        elif line.startswith("Rss:") and result:
            result[-1][4] = int(line.split()[1])
    return result


def resident_by_kind(path):
    """Resident kB per kind of mapping. A thread's stack is an anonymous 8 MB
    mapping below a guard page; an arena is an anonymous mapping that, with the
    reserved rest behind it, spans 64 MB."""
    kinds = collections.Counter()
    maps = mappings(path)
    for i, (start, end, perms, name, rss) in enumerate(maps):
        size = (end - start) // 1024
        if name == "[heap]":
            kind = "main heap"
        elif name.startswith("["):
            kind = name
        elif name:
            kind = "file " + name.rsplit("/", 1)[-1]
        elif perms.startswith("---"):
            kind = "reserved (no access)"
        else:
            before = maps[i - 1] if i > 0 else None
            after = maps[i + 1] if i + 1 < len(maps) else None
            guarded = before is not None and before[1] == start and before[2].startswith("---") and not before[3]
            rest = after[1] - after[0] if after is not None and after[0] == end and after[2].startswith("---") else 0
            if guarded and size == 8192:
                kind = "thread stacks"
            elif (size * 1024 + rest) == 64 * 1024 * 1024:
                kind = "per-thread arenas"
            else:
                kind = "other anonymous (large blocks)"
        kinds[kind] += rss
    return kinds


def maps_main():
    few, many, extra, top = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    a, b = resident_by_kind(few), resident_by_kind(many)
    print("Resident set by mapping: %d kB with one, %d kB with nine: %.0f kB one more instance"
          % (sum(a.values()), sum(b.values()), (sum(b.values()) - sum(a.values())) / extra))
    print()
    print("%-72s %10s %12s" % ("Mapping", "kB, one", "kB, +1 each"))
    rows = sorted((((b[k] - a[k]) / extra, k) for k in set(a) | set(b)), reverse=True)
    for per, kind in rows[:top]:
        print("%-72s %10d %12.1f" % (kind[:72], a[kind], per))
    print()


def main():
    if sys.argv[1] == "maps":
        return maps_main()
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
