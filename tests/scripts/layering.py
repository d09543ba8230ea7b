#!/usr/bin/env python3
"""Includes point one way.

Between layers: driver -> languages -> shared pieces -> records and util/
-> kdefs/. The services in util/ include nothing of parser/ or sort/ (fatal
errors go through util/diag.h); kdefs/ (the KDEFS format, its check and
mkkdefs) includes nothing of util/ or parser/; the record layer (the record
output, parser/record.*, and the option flags, parser/options.*) and the
shared pieces include no language and not the driver; a language includes
no other language and not the driver; sort/ includes nothing of parser/,
util/ or kdefs/. The tables of language names and of kinds of name,
parser/language_names.h and parser/kinds.h, include nothing of the project:
the driver builds on it, and korvex's file list may include it (its one
parser header) to learn the default suffixes; the sorter's numeric order,
sort/number.h, includes nothing either, and korvex's order of records
includes it to be the sorter's; so does the names table,
kdefs/names_table.h, which korvex's indexer writes and util/ reads. korvex/ points one way too:
main -> cli/ (the commands) -> indexer/ -> store/ -> sys/ (system helpers).

Inside a folder: no include circles between its modules. A module is the
.h and .cpp of one stem (a header alone is one too); module A uses B when
A.h or A.cpp includes B.h of the same folder. Every folder under kdefs/,
util/, sort/, parser/ and korvex/ (each subfolder on its own) is checked."""
import os
import re
import sys

from support.checks import check, summary

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"', re.M)
LANGUAGES = ("c", "cpp", "java", "php", "asm")
DRIVER = ("parser/driver.h", "parser/langmap.h", "parser/languages.h")
RECORD = ("record.", "options.")
NAMES = ("parser/language_names.h", "parser/kinds.h")
NUMBER = "sort/number.h"
TABLE = "kdefs/names_table.h"
KORVEX = ("cli", "indexer", "store", "sys")


def layer(path):
    """The layer of a project file: kdefs, util, record, names, shared, a
    language, driver, sort or korvex."""
    if path in NAMES:
        return "names"
    if path == NUMBER:
        return "number"
    if path == TABLE:
        return "table"
    parts = path.split("/")
    if parts[0] == "korvex":
        return "korvex/" + (parts[1] if len(parts) > 2 else "main")
    if parts[0] in ("kdefs", "util", "sort"):
        return parts[0]
    if parts[0] == "parser":
        if len(parts) == 2:
            return "record" if parts[1].startswith(RECORD) else "driver"
        return parts[1]
    return None


# What each layer may include, besides its own files.
ALLOWED = {
    "kdefs": {"kdefs", "table"},
    "table": {"table"},
    "util": {"util", "kdefs", "table"},
    "record": {"record", "names", "util"},
    "names": {"names"},
    "shared": {"shared", "names", "record", "util"},
    "number": {"number"},
    "sort": {"sort", "number"},
    "korvex/main": {"korvex/main", "korvex/cli", "korvex/sys"},
    "korvex/cli": {"korvex/cli", "korvex/indexer", "korvex/store", "korvex/sys", "names"},
    "korvex/indexer": {"korvex/indexer", "korvex/store", "korvex/sys", "names", "table"},
    "korvex/store": {"korvex/store", "korvex/sys", "number", "names"},
    "korvex/sys": {"korvex/sys"},
    "driver": {"driver", "names", "record", "shared", "util", *LANGUAGES},
}
ALLOWED.update({lang: {lang, "shared", "names", "record", "util"} for lang in LANGUAGES})


def sources():
    for top in ("kdefs", "util", "parser", "sort", "korvex"):
        for d, _, names in os.walk(os.path.join(ROOT, top)):
            for n in sorted(names):
                if n.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(d, n), ROOT)


def includes(path):
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        return [h for h in INCLUDE.findall(f.read()) if "/" in h]


def module_graph(files):
    """{folder: {module: the modules of the same folder it uses}}."""
    graph = {}
    for path in files:
        folder, name = os.path.split(path)
        module = os.path.splitext(name)[0]
        uses = graph.setdefault(folder, {}).setdefault(module, set())
        for header in includes(path):
            other_folder, other = os.path.split(header)
            if other_folder == folder and other.endswith(".h") and other[:-2] != module:
                uses.add(other[:-2])
    return graph


def circles(uses):
    """The circles of one folder: for each group of two or more modules that
    reach each other (a strongly connected component), the group's modules
    and one circle through its first, a list that ends where it starts."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(m):
        index[m] = low[m] = len(index)
        stack.append(m)
        on_stack.add(m)
        for n in sorted(uses.get(m, ())):
            if n not in index:
                visit(n)
                low[m] = min(low[m], low[n])
            elif n in on_stack:
                low[m] = min(low[m], index[n])
        if low[m] == index[m]:
            group = set()
            while True:
                n = stack.pop()
                on_stack.discard(n)
                group.add(n)
                if n == m:
                    break
            if len(group) > 1:
                groups.append(group)

    for m in sorted(uses):
        if m not in index:
            visit(m)
    found = []
    for group in groups:
        # The shortest way from the group's first module back to it.
        start = min(group)
        paths = {start: [start]}
        queue = [start]
        while queue:
            m = queue.pop(0)
            for n in sorted(uses.get(m, ())):
                if n == start:
                    found.append((sorted(group), paths[m] + [start]))
                    queue = []
                    break
                if n in group and n not in paths:
                    paths[n] = paths[m] + [n]
                    queue.append(n)
    return sorted(found)


def main():
    files = list(sources())
    check(os.path.join("util", "diag.h") in files, "util/diag.h exists")
    check(all(name in files for name in NAMES), "the tables of names exist")
    check(all(os.path.isdir(os.path.join(ROOT, "parser", lang)) for lang in LANGUAGES),
          "a folder per language")
    for path in files:
        own = layer(path)
        check(own in ALLOWED, f"{path}: a file of a known layer")
        for header in includes(path):
            check(layer(header) in ALLOWED.get(own, ()), f"{path} ({own}) includes {header}")

    # The circle finder finds what it should, so that a clean result means
    # something.
    check(circles({"a": {"b"}, "b": {"c"}, "c": {"a", "d"}, "d": set(), "e": {"d"}}) ==
          [(["a", "b", "c"], ["a", "b", "c", "a"])], "a circle of three is found")
    check(circles({"a": {"b"}, "b": {"c"}, "c": set()}) == [], "a chain is no circle")

    graph = module_graph(files)
    check(set(graph) >= {"util", "sort", "parser", "parser/cpp", "parser/shared",
                         *(f"korvex/{k}" for k in KORVEX)}, "every folder is read")
    for folder, uses in sorted(graph.items()):
        found = [f"{' -> '.join(circle)} (of {' '.join(group)})" for group, circle in circles(uses)]
        check(not found, f"{folder}: no include circle" + "".join(f"; {c}" for c in found))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
