#!/usr/bin/env python3
"""What korvex checks of an index before it trusts it: a chunk list whose
digest is not the manifest's, a chunk whose first record or count is not
its list's, a STATS that does not match FILES or COUNTS, each refused with a
message that asks for a new index (never silent misses or duplicates); an
index copied or moved with its tree is of the tree it is in, one made
elsewhere and moved is refused."""
import os
import shutil
import sys
import tempfile

from support.checks import check, programs, summary
from support.korvex_tree import c_source, read, run, write_tree

DAMAGED = b"make the index again with 'korvex index'\n"
REMAKE = b"make it again with 'korvex index'\n"


def edit(path, old, new):
    data = read(path)
    check(old in data, f"{path} holds {old!r}")
    with open(path, "wb") as f:
        f.write(data.replace(old, new, 1))


def fresh(korvex, tree, env=None):
    shutil.rmtree(os.path.join(tree, ".korvex"), ignore_errors=True)
    r = run([korvex, "index", tree], env=env)
    check(r.returncode == 0, f"index: {r}")
    return os.path.join(tree, ".korvex", ".current")


def check_damage(korvex, tree):
    small = {**os.environ, "KORVEX_CHUNK_BYTES": "64"}
    cases = [
        # (what, file, old bytes, new bytes, command, the message's end)
        ("a first record edited in the list", "DEFS.list", b"helper_1 ", b"helper_0 ", ["def", "helper_1"],
         b"/DEFS.list' is damaged: " + DAMAGED),
        ("a first record edited in the list, update", "DEFS.list", b"helper_1 ", b"helper_0 ", ["update"],
         b"/DEFS.list' is damaged: " + DAMAGED),
        ("a chunk's byte changed", "DEFS", None, None, ["def", "helper_1"], b"/DEFS' is damaged: " + DAMAGED),
        ("a line of STATS lost", "STATS", b"\n", b"\n\x00", ["update"], None),
        ("a record count in STATS", "STATS", b" 1 ", b" 2 ", ["update"],
         b" is damaged (STATS does not match COUNTS): " + REMAKE),
    ]
    for what, name, old, new, args, message in cases:
        current = fresh(korvex, tree, small)
        path = os.path.join(current, name)
        if name == "STATS" and old == b"\n":
            # The last line dropped: one file fewer than FILES lists.
            data = read(path)
            with open(path, "wb") as f:
                f.write(data[:data.rstrip(b"\n").rfind(b"\n") + 1])
            message = b" is damaged (STATS does not match FILES): " + REMAKE
        elif old is None:
            # Every chunk's middle byte changed: whichever the query reads.
            data = bytearray(read(path))
            for at in range(len(data) // 2, len(data), 97):
                data[at] ^= 0x55
            with open(path, "wb") as f:
                f.write(data)
        else:
            edit(path, old, new)
        if args == ["update"]:
            with open(os.path.join(tree, "top.c"), "ab") as f:
                f.write(b"int changed(void);\n")
        r = run([korvex, *args], cwd=tree)
        check(r.returncode == 1 and r.stdout == b"" and r.stderr.startswith(b"korvex: ") and
              r.stderr.endswith(message), f"{what}: {r}")


def check_moved(korvex, tmp, tree):
    fresh(korvex, tree)
    copy = os.path.join(tmp, "copy")
    shutil.copytree(tree, copy, symlinks=True)
    for where, lead in ((copy, b""), (os.path.join(copy, "sub"), b"../")):
        r = run([korvex, "def", "helper_2"], cwd=where)
        check(r.returncode == 0 and r.stdout == lead + b"sub/f2.c:1:int helper_2(int v)\n",
              f"a copied index answers of its own tree from {where}: {r}")
    with open(os.path.join(copy, "sub", "f2.c"), "ab") as f:
        f.write(b"int only_in_copy(void)\n{\n    return 0;\n}\n")
    r = run([korvex, "update"], cwd=copy)
    check(r.returncode == 0 and r.stdout.startswith(b"updated 5 files: "), f"update of the copy: {r}")
    r = run([korvex, "def", "only_in_copy"], cwd=copy)
    check(r.returncode == 0 and r.stdout == b"sub/f2.c:6:int only_in_copy(void)\n", f"the copy's update: {r}")
    r = run([korvex, "def", "only_in_copy"], cwd=tree)
    check(r.returncode == 1, f"the original is not touched: {r}")

    # Made with --output outside its tree, then moved: refused.
    elsewhere = os.path.join(tmp, "elsewhere")
    r = run([korvex, "index", "--output", elsewhere, tree])
    check(r.returncode == 0, f"index --output: {r}")
    moved = os.path.join(tmp, "moved")
    os.rename(elsewhere, moved)
    r = run([korvex, "def", "--index", moved, "helper_2"])
    check(r.returncode == 1 and r.stderr == b"korvex: the index in '%s' was made in '%s', for '%s': %s" %
          (os.fsencode(moved), os.fsencode(elsewhere), os.fsencode(os.path.realpath(tree)), REMAKE),
          f"an index moved away from its tree: {r}")


def main():
    korvex = os.path.abspath(programs()["korvex"])
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        tree = os.path.join(tmp, "tree")
        write_tree(tree, {b"sub/f%d.c" % i: c_source(i) for i in range(1, 5)} | {b"top.c": c_source(9)})
        check_damage(korvex, tree)
        check_moved(korvex, tmp, tree)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
