#!/usr/bin/env python3
"""korvex def, ref and sym over a small tree with odd file names, against a
brute-force scan of the records: every name, exact and by its first
letters, from the root, a subdirectory and outside the tree (--index);
--raw gives the records as stored."""
import os
import sys
import tempfile

from support.checks import check, programs, summary
from support.korvex_tree import cat, odd_tree, run, split_record

def expected_answer(records, name, prefix, paths, lead):
    """What def/ref/sym should print for NAME, by a scan of every record."""
    out = b""
    for line in records.splitlines():
        rec_name = line.split(b" ", 1)[0]
        if rec_name == name or (prefix and rec_name.startswith(name)):
            _, number, path, text = split_record(line, paths)
            out += lead + path[2:] + b":%d:" % number + text + b"\n"
    return out


def check_queries(korvex, tree, indexed):
    """Every name of every file, exact and by its first letters, from the
    root, a subdirectory and outside the tree (with --index)."""
    paths = set(indexed)
    outside = os.path.dirname(tree)
    places = ((tree, b"", []), (os.path.join(tree, "plain"), b"../", []),
              (outside, os.fsencode(tree) + b"/", ["--index", os.path.join(tree, ".korvex")]))
    for command, file in (("def", "DEFS"), ("ref", "REFS"), ("sym", "SYMS")):
        records = cat(os.path.join(tree, ".korvex"), file)
        names = sorted({line.split(b" ", 1)[0] for line in records.splitlines()})
        check(len(names) > 5, f"{file} has names: {names}")
        asked = names + [n[:k] for n in names[::3] for k in (1, 3)] + [b"zzz_none", b"A", b"helper_1"]
        for n, (cwd, lead, extra) in enumerate(places):
            # Every name from the root; from elsewhere, which only changes
            # the paths' lead, a third of them.
            for name in asked if n == 0 else asked[::3]:
                for prefix in (False, True):
                    args = [korvex, command, *extra, *(["--prefix"] if prefix else []), name]
                    r = run(args, cwd=cwd)
                    want = expected_answer(records, name, prefix, paths, lead)
                    check(r.stdout == want and r.stderr == b"" and r.returncode == (0 if want else 1),
                          f"{command} {name!r} prefix={prefix} in {cwd}: {r} want {want!r}")
        for name in names[::4]:
            r = run([korvex, command, "--raw", name], cwd=tree)
            want = b"".join(line + b"\n" for line in records.splitlines() if line.split(b" ", 1)[0] == name)
            check(r.stdout == want and r.returncode == 0, f"{command} --raw {name!r}: {r}")


def check_ambiguous(korvex, tmp):
    """Two paths, one the other, a blank and more, whose records read alike:
    each answer names the file that holds the line."""
    root = os.path.join(tmp, "ambiguous")
    text = b"int %s(void)\n{\nx.c = alpha(1);\nx.c x.c = alpha(2);\n}\nint alpha(void)\n{\n}\n"
    for path, name in ((b"src/module/a.c", b"short"), (b"src/module/a.c x.c", b"long")):
        full = os.path.join(os.fsencode(root), path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(text % name)
    r = run([korvex, "index", root])
    check(r.returncode == 0, f"index: {r}")
    r = run([korvex, "ref", "alpha"], cwd=root)
    # In the index's order: both paths sort as "./src/module/a.c", then by line.
    want = b"".join(b"%s:%d:%s\n" % (path, line, image)
                    for line, image in ((3, b"x.c = alpha(1);"), (4, b"x.c x.c = alpha(2);"))
                    for path in (b"src/module/a.c", b"src/module/a.c x.c"))
    check(r.returncode == 0 and r.stdout == want, f"ref of paths that read alike: {r.stdout!r} want {want!r}")


def main():
    korvex = os.path.abspath(programs()["korvex"])
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        tree, indexed, _ = odd_tree(tmp)
        r = run([korvex, "index"], cwd=tree)
        check(r.returncode == 0, f"index: {r}")
        check_queries(korvex, tree, indexed)
        check_ambiguous(korvex, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
