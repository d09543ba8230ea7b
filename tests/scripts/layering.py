#!/usr/bin/env python3
"""The services in util/ stand below the programs: no file there includes a
header of parser/ or sort/ (fatal errors go through util/diag.h)."""
import os
import re
import sys

from support.checks import check, summary

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
INCLUDE = re.compile(r'^\s*#\s*include\s*"((?:parser|sort)/[^"]*)"', re.M)


def main():
    util = os.path.join(ROOT, "util")
    sources = sorted(f for f in os.listdir(util) if f.endswith((".h", ".cpp")))
    check("diag.h" in sources, "util/diag.h exists")
    for name in sources:
        with open(os.path.join(util, name), encoding="utf-8", errors="replace") as f:
            upward = INCLUDE.findall(f.read())
        check(not upward, f"util/{name} includes {upward}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
