"""Splits two callgrind profiles of the same render (small and large blocks)
into costs per block and per sample; see bench/block-costs."""

import collections
import re
import sys

SMALL, LARGE = 16, 512


def read_profile(path):
    """Exclusive instructions per (object, function), and how often each
    (object, function, 64-byte code line) ran, from a profile written with
    --dump-instr=yes."""
    names = {"ob": {}, "fn": {}}
    costs = collections.Counter()
    lines = collections.Counter()
    ob = fn = ""
    addr = 0
    call_line = False

    def name_of(kind, text):
        m = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not m:
            return text
        if m.group(2):
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), "")

    with open(path) as f:
        for raw in f:
            if raw.startswith("ob="):
                ob = name_of("ob", raw[3:].rstrip("\n"))
            elif raw.startswith("fn="):
                fn = name_of("fn", raw[3:].rstrip("\n"))
            elif raw.startswith("cob="):
                name_of("ob", raw[4:].rstrip("\n"))
            elif raw.startswith("cfn="):
                name_of("fn", raw[4:].rstrip("\n"))
            elif raw.startswith("calls="):
                call_line = True
            elif raw and raw[0] in "0123456789+-*":
                tokens = raw.split()
                a = tokens[0]
                if a.startswith("0x"):
                    addr = int(a, 16)
                elif a[0] in "+-":
                    step = int(a[1:], 16) if a[1:].startswith("0x") else int(a[1:])
                    addr += step if a[0] == "+" else -step
                if call_line:
                    call_line = False  # an inclusive cost, counted where it was spent
                    continue
                ir = int(tokens[2]) if len(tokens) > 2 else 0
                costs[(ob, fn)] += ir
                # An instruction's count is how often it ran: a line ran as often as its busiest one.
                line = (ob, fn, addr >> 6)
                lines[line] = max (lines[line], ir)
    return costs, lines


def owner(ob, fn):
    base = ob.rsplit("/", 1)[-1]
    if base == "taiv_host":
        return "host"
    if base.endswith(".so") and not base.startswith("lib") and "ld-linux" not in base:
        if re.match(r"(non-virtual thunk to )?(juce|Steinberg|void juce|bool juce)", fn) or "Steinberg::" in fn.split("(")[0]:
            return "JUCE's VST3 wrapper"
        return "plug-in"
    return "libraries"


def main():
    small_path, large_path, samples, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    small, small_lines = read_profile(small_path)
    large, _ = read_profile(large_path)
    blocks_small = samples / SMALL
    blocks_large = samples / LARGE

    def split(key):
        a, b = small.get(key, 0), large.get(key, 0)
        per_block = (a - b) / (blocks_small - blocks_large)
        per_sample = (b - per_block * blocks_large) / samples
        return per_block, per_sample

    keys = set(small) | set(large)
    groups = collections.defaultdict(lambda: [0.0, 0.0])
    rows = []
    for key in keys:
        per_block, per_sample = split(key)
        g = groups[owner(*key)]
        g[0] += per_block
        g[1] += per_sample
        rows.append((per_block, per_sample, key))

    total_block = sum(g[0] for g in groups.values())
    total_sample = sum(g[1] for g in groups.values())
    print("Instructions per block (fixed) and per sample, by owner:")
    for name in sorted(groups, key=lambda n: -groups[n][0]):
        print("  %-22s %8.0f %8.1f" % (name, groups[name][0], groups[name][1]))
    print("  %-22s %8.0f %8.1f" % ("all", total_block, total_sample))
    for n in (16, 32, 64):
        print("  a block of %2d samples: %8.0f" % (n, total_block + n * total_sample))

    print("\nLargest costs per block (instructions per block, per sample, function):")
    for per_block, per_sample, (ob, fn) in sorted(rows, key=lambda r: -r[0])[:top]:
        print("  %7.0f %7.1f  %-8s %s" % (per_block, per_sample, owner(ob, fn)[:8], fn[:140]))

    hot = collections.Counter()
    hot_of_function = collections.Counter()
    seen = set()
    for (ob, fn, line), ir in small_lines.items():
        if ir >= blocks_small / 2 and (ob, line) not in seen:
            seen.add((ob, line))
            hot[owner(ob, fn)] += 1
            hot_of_function[(ob, fn)] += 1
    print("\nCode lines run by every other 16-sample block or more (64 bytes each):")
    for name, n in hot.most_common():
        print("  %-22s %6d" % (name, n))
    print("  %-22s %6d" % ("all", sum(hot.values())))

    print("\nFunctions with the most such lines:")
    for (ob, fn), n in hot_of_function.most_common(top):
        print("  %4d  %-8s %s" % (n, owner(ob, fn)[:8], fn[:140]))


if __name__ == "__main__":
    main()
