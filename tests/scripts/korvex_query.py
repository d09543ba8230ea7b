#!/usr/bin/env python3
"""korvex def, ref and sym over a small tree with odd file names, against a
brute-force scan of the records: every name, exact and by its first
letters, from the root, a subdirectory and outside the tree (--index);
--raw gives the records as stored; --json the same answers as JSON lines.
Kinds over a tree whose parser tells them: --kind, --show-kind and --json,
and an index made with --classic, which keeps none."""
import json
import os
import re
import sys
import tempfile

from support.checks import check, programs, summary
from support.korvex_tree import cat, fake_install, odd_tree, run, split_record, write_tree

WORD = re.compile(rb"[A-Za-z0-9_\x80-\xff]")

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


def name_column(text, name):
    """The 1-based byte column of NAME in TEXT as a whole word, or None: no
    word byte touches it where NAME's own end is one."""
    at = text.find(name)
    while at >= 0:
        end = at + len(name)
        if ((not WORD.match(name[:1]) or at == 0 or not WORD.match(text[at - 1:at])) and
                (not WORD.match(name[-1:]) or end == len(text) or not WORD.match(text[end:end + 1]))):
            return at + 1
        at = text.find(name, at + 1)
    return None


def json_lines(out):
    """The objects of JSON lines, and whether the output was only those."""
    lines = out.split(b"\n")
    if lines[-1] != b"":
        return [], False
    try:
        return [json.loads(line) for line in lines[:-1]], True
    except ValueError:
        return [], False


def check_json(korvex, tree, indexed):
    """--json gives what the plain answer gives, a JSON object a line:
    strings that are not UTF-8 with U+FFFD, the name's column where it is a
    whole word of the text, for def the kind --show-kind prints."""
    paths = set(indexed)
    for command, file in (("def", "DEFS"), ("ref", "REFS"), ("sym", "SYMS")):
        records = cat(os.path.join(tree, ".korvex"), file)
        names = sorted({line.split(b" ", 1)[0] for line in records.splitlines()})
        # Some names; every helper_N, MACRO_N and used_N (of every file,
        # odd names and all) by their first letter.
        for name in names[::4] + [b"h", b"M", b"u", b"zzz_none"]:
            for prefix in (False, True):
                flags = ["--prefix"] if prefix else []
                r = run([korvex, command, "--json", *flags, name], cwd=tree)
                got, ok = json_lines(r.stdout)
                want, texts = [], []
                for line in records.splitlines():
                    rec_name = line.split(b" ", 1)[0]
                    if rec_name == name or (prefix and rec_name.startswith(name)):
                        _, number, path, text = split_record(line, paths)
                        want.append({"name": rec_name.decode(errors="replace"),
                                     "path": path[2:].decode(errors="replace"), "line": number,
                                     "text": text.decode(errors="replace")})
                        texts.append(text)
                        column = name_column(text, rec_name)
                        if column:
                            want[-1]["column"] = column
                if command == "def" and want:
                    # The kind of each, as --show-kind puts it between the
                    # line number and the text.
                    shown = run([korvex, "def", "--show-kind", *flags, name], cwd=tree).stdout.splitlines()
                    plain = run([korvex, "def", *flags, name], cwd=tree).stdout.splitlines()
                    check(len(shown) == len(want) == len(plain), f"def -K {name!r}: {shown}")
                    for w, text, with_kind, without in zip(want, texts, shown, plain):
                        lead = without[:len(without) - len(text)]
                        kind = with_kind[len(lead):len(with_kind) - len(text) - 1].decode()
                        check(with_kind == lead + kind.encode() + b":" + text and re.fullmatch(r"[a-z]+|-", kind),
                              f"def -K {name!r}: {with_kind!r} against {without!r}")
                        w["kind"] = None if kind == "-" else kind
                check(ok and got == want and r.stderr == b"" and r.returncode == (0 if want else 1),
                      f"{command} --json {name!r} prefix={prefix}: {r} want {want}")
                check(all(list(o) == [k for k in ("name", "kind", "path", "line", "column", "text") if k in o]
                          for o in got), f"{command} --json {name!r}: the fields in order: {got}")


# A parser that tells kinds: kdefs-parser with the kind of each definition
# (by path, line and name; "-" for the others) put in its records, so that
# what korvex keeps and shows of kinds is known whatever the parser tells.
KIND_PARSER = """import re, subprocess, sys
KINDS = %r
r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE)
out = r.stdout
if "--kinds" in sys.argv:
    out = re.sub(rb"(?m)^((\\S+) +(\\d+) (\\S+) +)\\S+ ",
                 lambda m: m[1] + KINDS.get((m[4], int(m[3]), m[2]), b"-") + b" ", out)
sys.stdout.buffer.write(out)
sys.exit(r.returncode)
"""
KINDS_TREE = {
    b"a.c": b"struct shape { int w; };\n"
            b"enum shape_kind { SQUARE, ROUND };\n"
            b"#define SHAPE_SQ(x) ((x) * (x))\n"
            b"struct my_shape_list *shape_list(void)\n{\n}\n"
            b"int shape_area(struct shape *s) /* \xff\t\"w\" \\ */\n{\n    return s->w;\n}\n",
    b"J.java": b"class Shape {\n    Shape() {}\n    int area() { return 0; }\n}\n",
    b"b.s": b"\tcall _shape_area\n",
}
KINDS = {(b"./a.c", 1, b"shape"): b"struct", (b"./a.c", 2, b"shape_kind"): b"enum",
         (b"./a.c", 3, b"SHAPE_SQ"): b"macro", (b"./a.c", 7, b"shape_area"): b"function",
         (b"./J.java", 1, b"Shape"): b"class", (b"./J.java", 2, b"Shape"): b"method",
         (b"./J.java", 3, b"area"): b"method"}
AREA = b"int shape_area(struct shape *s) /* \xff\t\"w\" \\ */"
# The answers, as the plain output gives them.
A1, A2, A3 = b"a.c:1:struct shape { int w; };", b"a.c:2:enum shape_kind { SQUARE, ROUND };", \
    b"a.c:3:#define SHAPE_SQ(x) ((x) * (x))"
A4, A7 = b"a.c:4:struct my_shape_list *shape_list(void)", b"a.c:7:" + AREA
J1, J2 = b"J.java:1:class Shape {", b"J.java:2:    Shape() {}"


def with_kind(answer, kind):
    path, line, text = answer.split(b":", 2)
    return b"%s:%s:%s:%s" % (path, line, kind, text)


def check_kinds(plain_korvex, tmp):
    """--kind keeps the definitions of the kinds named (the option again
    adds kinds), --show-kind and --json show them; an index made with
    --classic keeps no kinds: --kind is refused, the kinds shown are none."""
    script = os.path.join(tmp, "kinds.py")
    with open(script, "w") as f:
        f.write(KIND_PARSER % (KINDS,))
    korvex = fake_install(tmp, "kinds", f'exec {sys.executable} {script} PARSER "$@"\n')
    tree = os.path.join(tmp, "kinds-tree")
    write_tree(tree, KINDS_TREE)
    r = run([korvex, "index"], cwd=tree)
    check(r.returncode == 0, f"index with kinds: {r}")
    raw_struct = [line for line in cat(os.path.join(tree, ".korvex"), "DEFS").splitlines()
                  if line.startswith(b"shape ")]
    cases = [
        (["--kind", "function", "shape_area"], [A7]),
        (["--prefix", "--kind", "struct,enum", "shape"], [A1, A2]),
        (["--prefix", "-k", "enum", "-k", "function", "shape"], [A7, A2]),
        (["--kind", "class", "Shape"], [J1]),
        (["--kind", "method,function", "Shape"], [J2]),
        (["--kind", "macro", "shape_area"], []),
        (["--prefix", "--kind", "label,variable", "s"], []),
        (["--prefix", "-K", "shape"], [with_kind(A1, b"struct"), with_kind(A7, b"function"),
                                       with_kind(A2, b"enum"), with_kind(A4, b"-")]),
        (["--show-kind", "--kind", "macro", "SHAPE_SQ"], [with_kind(A3, b"macro")]),
        (["--raw", "--kind", "struct", "shape"], raw_struct),
    ]
    for args, want in cases:
        r = run([korvex, "def", *args], cwd=tree)
        out = b"".join(line + b"\n" for line in want)
        check(r.stdout == out and r.stderr == b"" and r.returncode == (0 if want else 1),
              f"def {args}: {r} want {out!r}")
    check(len(raw_struct) == 1, f"one record of shape: {raw_struct}")

    area = {"name": "shape_area", "kind": "function", "path": "a.c", "line": 7, "column": 5,
            "text": "int shape_area(struct shape *s) /* \ufffd\t\"w\" \\ */"}
    json_cases = [
        (["def", "--kind", "function", "shape_area"], [area]),
        # The first "shape_list" is part of a longer word.
        (["def", "shape_list"], [{"name": "shape_list", "kind": None, "path": "a.c", "line": 4, "column": 23,
                                  "text": "struct my_shape_list *shape_list(void)"}]),
        (["def", "-K", "--prefix", "Sh"], [
            {"name": "Shape", "kind": "class", "path": "J.java", "line": 1, "column": 7, "text": "class Shape {"},
            {"name": "Shape", "kind": "method", "path": "J.java", "line": 2, "column": 5, "text": "    Shape() {}"}]),
        (["def", "--prefix", "--kind", "enum", "shape"], [
            {"name": "shape_kind", "kind": "enum", "path": "a.c", "line": 2, "column": 6,
             "text": "enum shape_kind { SQUARE, ROUND };"}]),
        (["def", "--kind", "enum", "shape_area"], []),
        # The name is no whole word of the text: no column; no kinds.
        (["ref", "shape_area"], [{"name": "shape_area", "path": "b.s", "line": 1, "text": "\tcall _shape_area"}]),
    ]
    for (command, *args), want in json_cases:
        r = run([korvex, command, "--json", *args], cwd=tree)
        got, ok = json_lines(r.stdout)
        check(ok and got == want and r.stderr == b"" and r.returncode == (0 if want else 1),
              f"{command} --json {args}: {r} want {want}")
    r = run([korvex, "def", "--json", "shape_area"], cwd=tree)
    check(b"\xff" not in r.stdout and b"/* \xef\xbf\xbd\\t\\\"w\\\" \\\\ */" in r.stdout,
          f"--json writes U+FFFD as UTF-8, and escapes: {r.stdout!r}")

    r = run([plain_korvex, "index", "--classic"], cwd=tree)
    check(r.returncode == 0, f"index --classic: {r}")
    for args in (["--kind", "function", "shape_area"], ["--prefix", "-K", "-k", "struct", "s"]):
        r = run([korvex, "def", *args], cwd=tree)
        check(r.returncode == 2 and r.stdout == b"" and
              r.stderr == b"korvex: the index keeps no kinds (it was made with --classic): make it without"
                          b" --classic to choose definitions by kind\n", f"def {args} on a classic index: {r}")
    r = run([korvex, "def", "-K", "shape_area"], cwd=tree)
    check(r.returncode == 0 and r.stdout == with_kind(A7, b"-") + b"\n", f"def -K on a classic index: {r}")
    r = run([korvex, "def", "--json", "shape_area"], cwd=tree)
    check(r.returncode == 0 and json_lines(r.stdout) == ([{**area, "kind": None}], True),
          f"def --json on a classic index: {r}")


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
        check_json(korvex, tree, indexed)
        check_ambiguous(korvex, tmp)
        check_kinds(korvex, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
