#!/usr/bin/env python3
"""korvex tags over a small tree with odd file names: the tags file read
back by readtags (header, order, every definition with its file, line and
a pattern that matches the line; what a tags file cannot hold left out with
a warning), and the Emacs TAGS file by a small checker."""
import os
import sys
import tempfile

from support.checks import check, programs, summary
from support.korvex_tree import cat, odd_tree, read, run, split_record

def fixture_kind(text):
    """The kind of a definition of the odd tree, by the line that makes it."""
    for start, kind in ((b"#define", b"macro"), (b"class ", b"class"), (b"namespace ", b"namespace"),
                        (b"    ", b"method")):
        if text.startswith(start):
            return kind
    return b"function"


def check_tags(korvex, tree, indexed):
    """The tags file: header, order, every definition found by readtags with
    its file, line and a pattern that matches the line; --emacs sections."""
    defs = cat(os.path.join(tree, ".korvex"), "DEFS")
    paths = set(indexed)
    entries = [split_record(line, paths) for line in defs.splitlines()]
    sub = os.path.join(tree, "plain")
    r = run([korvex, "tags", "-o", os.path.join(sub, "tags")], cwd=tree)
    check(r.returncode == 0 and r.stdout == b"", f"tags: {r}")
    tags = read(os.path.join(sub, "tags"))
    lines = tags.splitlines()
    check(lines[:2] == [b'!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;" to lines/',
                        b"!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/"], f"tags header: {lines[:4]}")
    body = [line for line in lines if not line.startswith(b"!_TAG_")]
    check(body == sorted(body, key=lambda line: line.split(b"\t")[0]), "tags sorted by name")
    # A tab in a path cannot be written in a tags file: that one is left out.
    want = [e for e in entries if b"\t" not in e[2]]
    check(len(body) == len(want), f"tags: {len(body)} of {len(entries)} definitions")
    check(r.stderr == b"korvex: warning: %d definitions left out (their path or line cannot be written"
          b" in a tags file)\n" % (len(entries) - len(want)), f"tags warning: {r.stderr!r}")
    for name in sorted({e[0] for e in want}):
        rt = run(["readtags", "-t", "tags", "-e", "-n", "-", name], cwd=sub)
        found = sorted(rt.stdout.splitlines())
        expect = []
        for n, number, path, text in want:
            if n != name:
                continue
            pattern = b"/^" + text.replace(b"\\", b"\\\\").replace(b"/", b"\\/") + b"$/"
            expect.append(name + b"\t../" + path[2:] + b"\t" + pattern + b';"\tkind:' + fixture_kind(text)
                          + b"\tline:%d" % number)
        check(found == sorted(expect), f"readtags {name!r}: {found} want {sorted(expect)}")
        for entry in found:
            path = entry.split(b"\t")[1]
            check(os.path.exists(os.path.join(os.fsencode(sub), path)), f"tags path {path!r} from its directory")

    r = run([korvex, "tags", "--emacs"], cwd=tree)
    data = read(os.path.join(tree, "TAGS"))
    check(r.returncode == 0, f"tags --emacs: {r}")
    sections, at = {}, 0
    while at < len(data):
        check(data[at:at + 2] == b"\x0c\n", f"TAGS section start at {at}")
        head_end = data.index(b"\n", at + 2)
        path, size = data[at + 2:head_end].rsplit(b",", 1)
        sections[path] = data[head_end + 1:head_end + 1 + int(size)]
        at = head_end + 1 + int(size)
    got = set()
    for path, section in sections.items():
        check(os.path.exists(os.path.join(os.fsencode(tree), path)), f"TAGS path {path!r}")
        for line in section.splitlines():
            text, rest = line.split(b"\x7f")
            name, pos = rest.split(b"\x01")
            got.add((name, int(pos.split(b",")[0]), b"./" + path, text))
    check(got == set(entries), f"TAGS entries: {sorted(got ^ set(entries))}")


def main():
    korvex = os.path.abspath(programs()["korvex"])
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        tree, indexed, _ = odd_tree(tmp)
        r = run([korvex, "index"], cwd=tree)
        check(r.returncode == 0, f"index: {r}")
        check_tags(korvex, tree, indexed)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
