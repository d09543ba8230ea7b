"""What the korvex script tests share: a small tree with odd file names,
the records one parser run per mode gives over it (what an index must
hold), and korvex installed elsewhere with its programs beside it."""
import os
import re
import shutil
import subprocess

from support.checks import check, programs

KEYS = ["-k1,1", "-k3,3", "-k2,2n"]
SUMMARY = re.compile(rb"^indexed (\d+) files?( \(\d+ skipped\))? in \d+\.\d s: (\d+) definitions, (\d+) references,"
                     rb" (\d+ symbols|no symbols); [\d.]+ (B|KiB|MiB) in .*\n$")

# Awkward names for a shell, a line-based list or a record's blank-separated
# fields; each file defines a function and calls the one of the file before.
ODD_NAMES = [b"a b.c", b"odd\xff\x01.h", b"-dash.c", b"UPPER.C", b"quote'\"$(x)`.c", b"star*?.c",
             b"sub dir/deep/x.c", b"tab\there.H", b"back\\slash.c", b"a directory with long name/and blank.c",
             b"p.c", b"slash/in/text.c"]
NEWLINE_NAME = b"new\nline.c"


def c_source(i):
    return (b"int helper_%d(int v)\n{\n    return used_%d(v) + helper_%d(v);\n}\n" % (i, i, i - 1)
            + b"#define MACRO_%d(x) ((x) + %d)\n" % (i, i))


def tree_files():
    files = {name: c_source(i) for i, name in enumerate(ODD_NAMES)}
    for i in range(len(ODD_NAMES), 30):
        files[b"plain/f%02d.c" % i] = c_source(i)
    # Lines that a tags pattern must escape, and text that looks like padding.
    files[b"slash/in/text.c"] += b"int a_b(char *s) /* a/b \\ c$ */\n{\n    return 0;\n}\n"
    files[b"p.c"] += b"int        spaced(void)\n{\n    return helper_3(1);\n}\n"
    files[b"gram.y"] = b"%%\nstart: 'x' { helper_3(1); } ;\n%%\nint yylex(void)\n{\n    return 0;\n}\n"
    files[b"k.cpp"] = b"namespace n {\nint k(int a)\n{\n    return helper_1(a);\n}\n}\n"
    files[b"J.Java"] = b"class J {\n    int j() { return helper_2(1); }\n}\n"
    files[b"notes.txt"] = b"int not_source(void)\n{\n}\n"
    return files


def write_tree(root, files):
    for rel, data in files.items():
        path = os.path.join(os.fsencode(root), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def run(args, **kw):
    kw.setdefault("timeout", 120)
    return subprocess.run(args, capture_output=True, **kw)


def read(path):
    """A file's bytes; a sorted file in chunks (a directory) read whole."""
    if os.path.isdir(path):
        return b"".join(read(os.path.join(path, n)) for n in sorted(os.listdir(path)) if not n.startswith("."))
    with open(path, "rb") as f:
        return f.read()


def single_run(bins, tree, files, work):
    """DEFS, REFS and SYMS of one parser run per mode over FILES, sorted."""
    env = {**os.environ, "KDEFSDBPATH": work}
    env.pop("KDEFSLANGMAP", None)
    out = {}
    for name, flags in (("DEFS", []), ("REFS", ["-r"]), ("SYMS", ["-s"])):
        r = run([bins["kdefs-parser"], *flags, *files], cwd=tree, env=env)
        check(r.returncode == 0, f"single run {name}: {r.stderr!r}")
        out[name] = run([bins["sort"], *KEYS], input=r.stdout).stdout
        if name == "DEFS":
            names = b"".join(line.split(b" ")[0] + b"\n" for line in out[name].splitlines())
            run([bins["mkkdefs"], os.path.join(work, "KDEFS")], input=names, check=True)
    return out


def split_record(line, paths):
    """(name, line number, path, text) of a record, by the known paths."""
    name, rest = line.split(b" ", 1)
    rest = rest.lstrip(b" ")
    number, rest = rest.split(b" ", 1)
    for p in sorted(paths, key=len, reverse=True):
        if rest.startswith(p.ljust(16) + b" "):
            return name, int(number), p, rest[len(p.ljust(16)) + 1:]
    raise AssertionError(f"no known path in {line!r}")


def fake_install(tmp, name, parser_wrapper=None, mkkdefs_wrapper=None):
    """prefix/bin/korvex (a copy, so that it finds this prefix's programs),
    bin/kdefs-parser and bin/mkkdefs (or a wrapper script around one, in
    which PARSER or MKKDEFS names the program); no sorter, which korvex does
    not need."""
    bins = programs()
    prefix = os.path.join(tmp, name)
    os.makedirs(os.path.join(prefix, "bin"))
    shutil.copy(bins["korvex"], os.path.join(prefix, "bin/korvex"))
    for program, placeholder, wrapper in (("kdefs-parser", "PARSER", parser_wrapper),
                                          ("mkkdefs", "MKKDEFS", mkkdefs_wrapper)):
        path = os.path.join(prefix, "bin", program)
        if wrapper:
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + wrapper.replace(placeholder, os.path.abspath(bins[program])))
            os.chmod(path, 0o755)
        else:
            os.symlink(os.path.abspath(bins[program]), path)
    return os.path.join(prefix, "bin/korvex")




def cat(index, name):
    """The sorted output NAME of the index directory INDEX, as korvex cat
    gives it (None when the index has none)."""
    r = run([programs()["korvex"], "cat", "--index", index, name])
    return r.stdout if r.returncode == 0 else None


def odd_tree(tmp):
    """The odd tree written under TMP, with a file whose name holds a
    newline (left out of the index): its path, the paths indexed and the
    records of one run per mode."""
    bins = {name: os.path.abspath(path) for name, path in programs().items()}
    tree = os.path.join(tmp, "tree")
    files = tree_files()
    write_tree(tree, {**files, NEWLINE_NAME: c_source(99)})
    indexed = sorted(b"./" + n for n in files if n != b"notes.txt")
    single = os.path.join(tmp, "single")
    os.mkdir(single)
    return tree, indexed, single_run(bins, tree, indexed, single)
