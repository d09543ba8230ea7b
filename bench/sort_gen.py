#!/usr/bin/env python3
"""Writes SIZE bytes (default 300 MB) of text lines, the same bytes for the
same seed: source-like lines mixed with tag records "%-16s %4d %-16s %s"."""
import argparse
import random
import sys

WORDS = ("static int char void struct return if else for while unsigned long "
         "buffer line key field merge sort compare table entry name path size "
         "count next prev data text node list read write open close flush").split()
PUNCT = ["(", ")", "{", "}", ";", ",", " = ", " + ", " * ", "->", "[i]", " == "]
PATHS = [f"src/{d}/{f}.c" for d in ("core", "util", "net", "fs", "lib") for f in WORDS[:12]]


def ident(rnd):
    return "_".join(rnd.choice(WORDS) for _ in range(rnd.randint(1, 3))) + (
        str(rnd.randint(0, 999)) if rnd.random() < 0.3 else "")


def source_line(rnd):
    indent = "\t" * rnd.randint(0, 3) if rnd.random() < 0.5 else " " * rnd.randint(0, 8)
    parts = []
    for _ in range(rnd.randint(1, 8)):
        parts.append(ident(rnd) if rnd.random() < 0.6 else rnd.choice(PUNCT))
    return indent + "".join(parts)


def tag_line(rnd):
    return "%-16s %4d %-16s %s" % (ident(rnd), rnd.randint(1, 9999), rnd.choice(PATHS), source_line(rnd))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=300_000_000)
    ap.add_argument("--seed", type=int, default=20261213)
    ap.add_argument("output")
    opts = ap.parse_args()
    rnd = random.Random(opts.seed)
    written = 0
    with open(opts.output, "w", encoding="ascii", newline="\n") as out:
        while written < opts.size:
            chunk = "".join((tag_line(rnd) if rnd.random() < 0.5 else source_line(rnd)) + "\n"
                            for _ in range(10000))
            out.write(chunk)
            written += len(chunk)
    return 0


if __name__ == "__main__":
    sys.exit(main())
