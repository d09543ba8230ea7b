#!/usr/bin/env python3
"""tools/tag-tree.sh over a small tree with odd file names: its DEFS, REFS and
SYMS equal one single-process run over the same files sorted the same way;
every file is found (blanks, odd bytes, a leading dash, upper-case suffixes)
but one whose name holds a newline, which would split its records and is
left out with a warning; a tree without source files is an error; usage
errors; a failing step fails the whole run and leaves OUTDIR as it was; the
outputs are always one run's: one set directory, switched as a whole, also
when runs over different trees share OUTDIR; the
programs of an installed bin/ (KORVEX_BIN) are used, never those on PATH."""
import os
import shutil
import subprocess
import threading
import sys
import tempfile

from support.checks import check, programs, summary

TAG_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tools/tag-tree.sh")
KEYS = ["-k1,1", "-k3,3", "-k2,2n"]
SUFFIXES = (b".c", b".h", b".y", b".s", b".java", b".c++", b".cc", b".cpp", b".cxx", b".hxx", b".hpp",
            b".php", b".php3", b".phtml")
OUTPUTS = ["KDEFS"]  # what OUTDIR shows besides its dot files

# C files whose names are awkward for a shell or a line-based list; each
# defines a function of its own and calls the one of the file before it.
ODD_NAMES = [b"a b.c", b"new\nline.c", b"odd\xff\x01.h", b"-dash.c", b"UPPER.C", b"quote'\"$(x)`.c",
             b"star*?.c", b"sub dir/deep/x.c", b"tab\there.H", b"back\\slash.c"]


def c_source(i):
    return (b"int helper_%d(int v)\n{\n    return used_%d(v) + helper_%d(v);\n}\n" % (i, i, i - 1)
            + b"#define MACRO_%d(x) ((x) + %d)\n" % (i, i))


def make_tree(root):
    files = {}
    for i, name in enumerate(ODD_NAMES):
        files[name] = c_source(i)
    for i in range(len(ODD_NAMES), 40):
        files[b"plain/f%02d.c" % i] = c_source(i)
    files[b"gram.y"] = b"%%\nstart: 'x' { helper_3(1); } ;\n%%\nint yylex(void)\n{\n    return 0;\n}\n"
    # Other languages: found and parsed alike by both runs, whatever their parsers report.
    files[b"k.cpp"] = (b"namespace n {\nint k(int a)\n{\n    return helper_1(a);\n}\n}\n"
                       b"struct only_x {\n    int m() { return 0; }\n};\n")
    files[b"J.Java"] = b"class J {\n    int j() { return 1; }\n}\n"
    files[b"p.php"] = b"<?php\nfunction p() { return 1; }\n"
    files[b"start.S"] = b"ENTRY(start)\n    call helper_2\n"
    files[b"notes.txt"] = b"int not_source(void)\n{\n}\n"
    files[b"dir.c/README"] = b"int not_source_either(void)\n{\n}\n"
    for rel, data in files.items():
        path = os.path.join(os.fsencode(root), rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def source_files(root):
    """Every file of the tree with a suffix of the default map, as "./path",
    but those whose name holds a newline."""
    found = []
    root = os.fsencode(root)
    for d, _, names in os.walk(root):
        for n in names:
            if n.lower().endswith(SUFFIXES) and b"\n" not in n:
                found.append(b"./" + os.path.relpath(os.path.join(d, n), root))
    return found


NEWLINE_WARNING = b"korvex: warning: skipping './new\\nline.c': a newline in its name would split its records\n"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=300, **kw)


def single_run(bins, tree, files, work, rules=("-x",)):
    """The records of one kdefs-parser run per mode over all files, sorted
    (with the extended rules, as tag-tree.sh runs it unless given -c)."""
    env = {**os.environ, "KDEFSDBPATH": work}
    env.pop("KDEFSLANGMAP", None)
    out = {}
    for name, flags in (("DEFS", []), ("REFS", ["-r"]), ("SYMS", ["-s"])):
        r = run([bins["kdefs-parser"], *rules, *flags, *files], cwd=tree, env=env)
        check(r.returncode == 0, f"single run {name}: {r.stderr!r}")
        out[name] = run([bins["sort"], *KEYS], input=r.stdout).stdout
        if name == "DEFS":
            names = b"".join(line.split(b" ")[0] + b"\n" for line in out[name].splitlines())
            run([bins["mkkdefs"], os.path.join(work, "KDEFS")], input=names, check=True)
    return out


def tag_tree(bindir, *args, env=None):
    return run(["bash", TAG_TREE, *args], env={**os.environ, "KORVEX_BIN": bindir, **(env or {})})


def read(path):
    """A file's bytes; a sorted output of an index (OUTDIR/DEFS, REFS or
    SYMS) as korvex cat gives it."""
    index, name = os.path.split(path)
    if name in ("DEFS", "REFS", "SYMS") and os.path.islink(os.path.join(index, ".current")):
        return run([programs()["korvex"], "cat", "--index", index, name]).stdout
    with open(path, "rb") as f:
        return f.read()


def visible(out):
    return sorted(n for n in os.listdir(out) if not n.startswith("."))


def one_set(out):
    """The set directory .current names, when KDEFS resolves into it too,
    else None."""
    current = os.path.realpath(os.path.join(out, ".current"))
    kdefs = os.path.dirname(os.path.realpath(os.path.join(out, "KDEFS")))
    return current if os.path.isdir(current) and kdefs == current else None


def shared_outdir(bindir, tmp):
    """Runs over two trees into one OUTDIR, side by side: whichever ends last,
    DEFS, REFS and SYMS all come from one tree, and only its set is left."""
    trees = []
    for t in ("one", "two"):
        root = os.path.join(tmp, "tree-" + t)
        os.makedirs(root)
        with open(os.path.join(root, f"{t}.c"), "w") as f:
            f.write(f"int def_{t}(void)\n{{\n    return def_{t}() + sym_{t};\n}}\n")
        trees.append((t, root))
    out = os.path.join(tmp, "out-shared")
    for round_ in range(6):
        results = []
        threads = [threading.Thread(target=lambda r=root: results.append(tag_tree(bindir, "-j", "1", r, out)))
                   for _, root in trees]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        check(all(r.returncode == 0 for r in results), f"shared OUTDIR round {round_}: {results}")
        defs, refs, syms = (read(os.path.join(out, n)) for n in ("DEFS", "REFS", "SYMS"))
        t, other = (b"one", b"two") if b"def_one" in defs else (b"two", b"one")
        check(b"def_" + t in refs and b"sym_" + t in syms and b"_" + other not in defs + refs + syms,
              f"shared OUTDIR round {round_}: one tree's outputs ({defs!r} {refs!r} {syms!r})")
        sets = [n for n in os.listdir(out) if n.startswith(".tags.")]
        check(one_set(out) is not None and len(sets) >= 1, f"shared OUTDIR round {round_}: sets {sets}")


def main():
    bins = {name: os.path.abspath(path) for name, path in programs().items()}
    with tempfile.TemporaryDirectory(prefix="tag_tree.") as tmp:
        bindir = os.path.join(tmp, "bin")
        os.mkdir(bindir)
        for p in ("korvex", "kdefs-parser", "mkkdefs", "sort"):
            os.symlink(os.path.abspath(bins[p]), os.path.join(bindir, p))
        tree = os.path.join(tmp, "tree")
        make_tree(tree)
        files = source_files(tree)
        single_dir = os.path.join(tmp, "single")
        os.mkdir(single_dir)
        want = single_run(bins, tree, files, single_dir)

        # Several job counts: one shard of 40-odd files, several shards one at
        # a time, and many shards side by side.
        for jobs in ("1", "3", "16"):
            out = os.path.join(tmp, "out" + jobs)
            r = tag_tree(bindir, "-j", jobs, tree, out, env={"KDEFSLANGMAP": "c:.y"})
            check(r.returncode == 0 and r.stderr == NEWLINE_WARNING, f"-j {jobs}: {r}")
            check(visible(out) == OUTPUTS, f"-j {jobs} outputs: {os.listdir(out)}")
            check(one_set(out) is not None, f"-j {jobs}: the outputs are one set")
            for name in ("DEFS", "REFS", "SYMS"):
                check(read(os.path.join(out, name)) == want[name], f"-j {jobs} {name} equals the single run")

        defs = read(os.path.join(tmp, "out3", "DEFS"))
        for i, name in enumerate(ODD_NAMES):
            tagged = b"helper_%d " % i in defs and b"./" + name.split(b"\n")[0] in defs
            check(tagged == (b"\n" not in name), f"{name!r} was tagged (but a name with a newline)")
        check(b"not_source" not in defs, "files outside the language map are not tagged")
        check(b"used_" in read(os.path.join(tmp, "out3", "SYMS"))
              and b"helper_2 " in read(os.path.join(tmp, "out3", "REFS")), "references and symbols made")

        # -c: the classic rules, which leave out the struct of k.cpp.
        classic = single_run(bins, tree, files, single_dir, rules=())
        check(classic["DEFS"] != want["DEFS"], "the tree has definitions only -x reports")
        out = os.path.join(tmp, "out-classic")
        r = tag_tree(bindir, "-c", tree, out)
        check(r.returncode == 0, f"-c: {r}")
        for name in ("DEFS", "REFS", "SYMS"):
            check(read(os.path.join(out, name)) == classic[name], f"-c {name} equals the classic single run")

        # Run again into the same OUTDIR: a new set replaces the old one whole.
        out = os.path.join(tmp, "out3")
        before = one_set(out)
        r = tag_tree(bindir, tree, out)
        after = one_set(out)
        check(r.returncode == 0 and after is not None and after != before and not os.path.exists(before),
              f"second run: {r} {before} {after}")
        check(read(os.path.join(out, "DEFS")) == want["DEFS"], "second run: DEFS")
        shared_outdir(bindir, tmp)

        empty = os.path.join(tmp, "empty")
        os.mkdir(empty)
        r = tag_tree(bindir, empty, os.path.join(tmp, "out-empty"))
        check(r.returncode == 1 and r.stderr.startswith(b"korvex: no source files to index in '")
              and not os.path.exists(os.path.join(tmp, "out-empty")), f"empty tree: {r}")

        for args, status, text in (([], 2, b"usage: tag-tree.sh"),
                                   ([tree], 2, b"usage: tag-tree.sh"),
                                   (["-j", "0", tree, tmp], 1, b"tag-tree: JOBS"),
                                   ([os.path.join(tmp, "none"), tmp], 1, b"is not a directory")):
            r = tag_tree(bindir, *args)
            check(r.returncode == status and text in r.stderr, f"tag-tree {args}: {r}")
        r = tag_tree(os.path.join(tmp, "nobin"), tree, os.path.join(tmp, "o"))
        check(r.returncode == 1 and b"not found" in r.stderr, f"no programs: {r}")

        # A parser that fails in reference mode, in an installed layout
        # (bin/ and libexec/korvex/sort): the run fails naming the step, and
        # OUTDIR keeps what it had, without a work directory.
        failing = os.path.join(tmp, "failing", "bin")
        os.makedirs(failing)
        os.makedirs(os.path.join(tmp, "failing", "libexec", "korvex"))
        shutil.copy(bins["korvex"], os.path.join(failing, "korvex"))
        os.symlink(os.path.abspath(bins["mkkdefs"]), os.path.join(failing, "mkkdefs"))
        os.symlink(os.path.abspath(bins["sort"]), os.path.join(tmp, "failing", "libexec", "korvex", "sort"))
        with open(os.path.join(failing, "kdefs-parser"), "w") as f:
            f.write('#!/bin/sh\ncase " $* " in *" -r "*) echo "boom" >&2; exit 1;; esac\n'
                    f'exec "{os.path.abspath(bins["kdefs-parser"])}" "$@"\n')
        os.chmod(os.path.join(failing, "kdefs-parser"), 0o755)
        out = os.path.join(tmp, "out-fail")
        os.mkdir(out)
        with open(os.path.join(out, "DEFS"), "wb") as f:
            f.write(b"old\n")
        r = tag_tree(failing, tree, out)
        check(r.returncode == 1 and r.stderr.endswith(b"boom\nkorvex: REFS: kdefs-parser failed (exit status 1)\n"),
              f"failing step: {r}")
        left = sorted(n for n in os.listdir(out) if n != ".lock")
        check(left == ["DEFS"] and read(os.path.join(out, "DEFS")) == b"old\n",
              f"failed run leaves OUTDIR as it was (but its lock): {os.listdir(out)}")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
