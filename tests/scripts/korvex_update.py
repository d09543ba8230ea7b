#!/usr/bin/env python3
"""korvex update over a tree edited in many ways, round after round: after
each update, DEFS, KDEFS, REFS, SYMS and FILES are byte for byte those of a
full korvex index of the tree as it is then, made with the same options
(the sorted files chunk for chunk, with small chunks too, where an update
links the chunks that did not change); only the files that changed are
tagged again while the defined names stay the same; an index made from a list of files is refused; Ctrl-C during an
update leaves the index as it was."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, skip, summary

OUTPUTS = ["DEFS", "KDEFS", "REFS", "SYMS"]
UPDATED = re.compile(rb"^updated (\d+) files?: (\d+) tagged again, (\d+) removed( \(1 skipped\))? in \d+\.\d s: (\d+ definitions,"
                     rb" \d+ references, (\d+ symbols|no symbols)); .* in .*\n$")
INDEXED = re.compile(rb"^indexed \d+ files?( \(1 skipped\))? in \d+\.\d s: (\d+ definitions, \d+ references,"
                     rb" (\d+ symbols|no symbols)); .* in .*\n$")


def source(name, calls, extra=b""):
    return (b"int %s(int v)\n{\n    return %s(v) + local_%s;\n}\n" % (name, calls, name)) + extra


def run(args, **kw):
    return subprocess.run(args, capture_output=True, timeout=120, **kw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(root, rel, data):
    path = os.path.join(os.fsencode(root), rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)




# The files of a set that an update must make as a new index would.
SET_FILES = ["DEFS", "DEFS.list", "REFS", "REFS.list", "SYMS", "SYMS.list", "LINES", "LINES.index", "KDEFS",
             "FILES", "COUNTS", "OPTIONS", "FORMAT"]


def index_files(index):
    out = {}
    for n in SET_FILES:
        path = os.path.join(index, ".current", n)
        out[n] = read(path) if os.path.exists(path) else None
    # Each file's size, time and records; the first line, when the run began, differs.
    out["STATS"] = read(os.path.join(index, ".current", "STATS")).split(b"\n", 1)[1]
    return out


# Edits, one round each: (what, function of the tree root, whether the
# defined names stay the same).
def edit_body(root):
    write(root, b"b.c", source(b"beta", b"alpha", b"/* longer now */\n"))


def edit_same_size(root):
    # The same size, at once: only the modification time tells.
    data = read(os.path.join(root, "c.c"))
    write(root, b"c.c", data.replace(b"alpha(v)", b"gamma(v)"))


def touch_only(root):
    os.utime(os.path.join(root, "a.c"))


def add_files(root):
    write(root, b"new dir/delta.c", source(b"delta", b"beta"))
    write(root, b"sub/x.h", b"#define HALF(x) ((x) / 2)\n")
    write(root, b"sub/notes.txt", b"int not_source(void)\n{\n}\n")
    write(root, b"new\nline.c", source(b"skipped", b"alpha"))


def edit_all_plain(root):
    # More files than are looked for one by one in the old records.
    for i in range(20):
        with open(os.path.join(root, "plain", "p%02d.c" % i), "ab") as f:
            f.write(b"/* edited */\n")


def remove_file(root):
    os.unlink(os.path.join(root, "c.c"))


def rename_file(root):
    os.rename(os.path.join(root, "b.c"), os.path.join(root, "b renamed.c"))


def rename_dir(root):
    os.rename(os.path.join(root, "new dir"), os.path.join(root, "moved dir"))


def remove_definition(root):
    # alpha is no longer defined: references to it in unchanged files become symbols.
    write(root, b"a.c", b"int other_alpha(void)\n{\n    return 0;\n}\n")


def excluded_and_ignored(root):
    write(root, b"build/gen.c", source(b"generated", b"beta"))
    write(root, b"ignored.c", source(b"ignored", b"beta"))


def add_shared_key(root):
    # "./a.c x.c" sorts under the key "./a.c" (up to the first blank), as a.c does.
    write(root, b"a.c x.c", source(b"shared", b"alpha"))


def edit_shared_key(root):
    with open(os.path.join(root, "a.c"), "ab") as f:
        f.write(b"/* edited */\n")


# Two paths of 16 bytes and more, one the other, a blank and more, with
# lines that begin as the other's name goes on: a record of either reads as
# a record of the other.
AMBIGUOUS = b"src/module/a.c"
AMBIGUOUS_TEXT = b"int amb_%s(struct s x)\n{\nx.c = alpha(1);\nx.c x.c = beta(2);\nreturn x.c;\n}\n"


def add_ambiguous(root):
    write(root, AMBIGUOUS, AMBIGUOUS_TEXT % b"short")
    write(root, AMBIGUOUS + b" x.c", AMBIGUOUS_TEXT % b"long")


def edit_ambiguous_short(root):
    write(root, AMBIGUOUS, AMBIGUOUS_TEXT % b"short" + b"x.c = gamma(3);\n")


def edit_ambiguous_long(root):
    write(root, AMBIGUOUS + b" x.c", b"x.c = gamma(4);\n" + AMBIGUOUS_TEXT % b"long")


def remove_ambiguous_long(root):
    os.unlink(os.path.join(os.fsencode(root), AMBIGUOUS + b" x.c"))


def many_at_once(root):
    write(root, b"a.c", source(b"alpha", b"other_alpha"))
    os.unlink(os.path.join(root, "sub/x.h"))
    write(root, b"e.cpp", b"namespace n {\nint e(int a)\n{\n    return alpha(a);\n}\n}\n")
    write(root, b"moved dir/delta.c", source(b"delta", b"alpha", b"int epsilon(void)\n{\n    return 1;\n}\n"))


ROUNDS = [
    ("body edited", edit_body, True),
    ("same size", edit_same_size, True),
    ("touched", touch_only, True),
    ("files added", add_files, False),
    ("every plain file edited", edit_all_plain, True),
    ("file removed", remove_file, False),
    ("file renamed", rename_file, True),
    ("directory renamed", rename_dir, True),
    ("definition removed", remove_definition, False),
    ("excluded and ignored", excluded_and_ignored, False),
    ("file sharing a key added", add_shared_key, False),
    ("file of a shared key edited", edit_shared_key, True),
    ("many at once", many_at_once, False),
    ("paths one another's start added", add_ambiguous, False),
    ("the shorter of them edited", edit_ambiguous_short, True),
    ("the longer of them edited", edit_ambiguous_long, True),
    ("the longer of them removed", remove_ambiguous_long, False),
]


def start_tree(root):
    write(root, b"a.c", source(b"alpha", b"beta"))
    write(root, b"b.c", source(b"beta", b"alpha"))
    write(root, b"c.c", source(b"gamma", b"alpha"))
    write(root, b"odd name\xff.c", source(b"odd", b"gamma"))
    write(root, b".gitignore", b"ignored.c\n")
    for i in range(20):
        write(root, b"plain/p%02d.c" % i, source(b"p%02d" % i, b"alpha"))
    # A file changed in the tick of the file clock as an index starts is
    # tagged again by the next update (its stamp cannot tell whether the
    # index saw the change); files written just before the first index
    # would be, so the tree is dated a few seconds back.
    past = time.time() - 5
    for d, _, names in os.walk(os.fsencode(root)):
        for n in names:
            os.utime(os.path.join(d, n), (past, past))


def check_rounds(korvex, tmp, label, options, env=None):
    root = os.path.join(tmp, label)
    start_tree(root)
    if shutil.which("git"):
        run(["git", "init", "-q", root], check=True)
    else:
        skip(f"{label}: git is not installed: the tree is updated as no git work tree")
    index = os.path.join(root, ".korvex")
    r = run([korvex, "index", *options, root], env=env)
    check(r.returncode == 0, f"{label}: first index: {r}")
    # An update chunks as its index did, whatever its own environment says.
    r = run([korvex, "update"], cwd=os.path.join(root, "plain"))
    check(r.returncode == 0 and r.stdout == b"up to date: 24 files\n", f"{label}: nothing changed: {r}")
    for n, (what, edit, same_names) in enumerate(ROUNDS):
        before = index_files(index)
        edit(root)
        r = run([korvex, "update", "-j", "2"], cwd=root)
        m = UPDATED.match(r.stdout)
        warning = b"korvex: warning: skipping './new\\nline.c': a newline in its name would split its records\n"
        check(r.returncode == 0 and m and r.stderr in (b"", warning), f"{label} {what}: update: {r}")
        full = os.path.join(tmp, f"{label}-full{n}")
        r = run([korvex, "index", *options, "--output", full, root], env=env)
        check(r.returncode == 0, f"{label} {what}: full index: {r}")
        counted = INDEXED.match(r.stdout)
        check(m and counted and m.group(5) == counted.group(2), f"{label} {what}: counts as a full index's: {r.stdout!r}")
        got, want = index_files(index), index_files(full)
        for name in want:
            check(got[name] == want[name], f"{label} {what}: {name} equals a full index")
        check((got["KDEFS"] == before["KDEFS"]) == same_names or not same_names,
              f"{label} {what}: KDEFS kept while the names stay")
        if what == "body edited" and m:
            check(m.group(2) == b"1" and m.group(3) == b"0", f"{label} {what}: one file tagged again: {r.stdout!r}")
        if what == "file renamed" and m:
            check(m.group(2) == b"1" and m.group(3) == b"1", f"{label} {what}: one added, one removed: {r.stdout!r}")


def check_refused_and_interrupted(bins, tmp):
    korvex = bins["korvex"]
    root = os.path.join(tmp, "listed")
    start_tree(root)
    r = run([korvex, "index", "--files-from", "-", root], input=b"a.c\nb.c\n")
    check(r.returncode == 0, f"index from a list: {r}")
    r = run([korvex, "update", "--index", os.path.join(root, ".korvex")])
    check(r.returncode == 1 and r.stderr == b"korvex: the index was made from a list of files (--files-from):"
          b" make it again with 'korvex index'\n", f"update of a listed index: {r}")

    # Ctrl-C while the parser runs for the update: the index stays as it was.
    root = os.path.join(tmp, "interrupted")
    start_tree(root)
    r = run([korvex, "index", root])
    check(r.returncode == 0, f"index before Ctrl-C: {r}")
    index = os.path.join(root, ".korvex")
    before = index_files(index)
    edit_body(root)
    prefix = os.path.join(tmp, "slow")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "libexec/korvex"))
    shutil.copy(korvex, os.path.join(prefix, "bin/korvex"))
    os.symlink(os.path.abspath(bins["mkkdefs"]), os.path.join(prefix, "bin/mkkdefs"))
    os.symlink(os.path.abspath(bins["sort"]), os.path.join(prefix, "libexec/korvex/sort"))
    marker = os.path.join(tmp, "started")
    with open(os.path.join(prefix, "bin/kdefs-parser"), "w") as f:
        f.write(f'#!/bin/sh\ncase " $* " in *" --help "*) ;; *) touch "{marker}"; sleep 30;; esac\n'
                f'exec "{os.path.abspath(bins["kdefs-parser"])}" "$@"\n')
    os.chmod(os.path.join(prefix, "bin/kdefs-parser"), 0o755)
    proc = subprocess.Popen([os.path.join(prefix, "bin/korvex"), "update"], cwd=root, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    deadline = time.time() + 60
    while not os.path.exists(marker) and time.time() < deadline:
        time.sleep(0.05)
    os.killpg(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=60)
    check(proc.returncode == -signal.SIGINT and out == b"" and err == b"", f"Ctrl-C in update: {proc.returncode} {err!r}")
    check(index_files(index) == before, "Ctrl-C in update: the index as it was")
    check([n for n in os.listdir(index) if n.startswith(".work.")] == [], "Ctrl-C in update: no work directory")
    r = run([korvex, "update"], cwd=root)
    check(r.returncode == 0 and UPDATED.match(r.stdout), f"update after Ctrl-C: {r}")

    # The index named relative to here, and through a link: the lock it
    # takes is one, whatever the name (it used to wait for itself).
    os.symlink(root, os.path.join(tmp, "link"))
    for name in ("interrupted/.korvex", "link/.korvex", "./interrupted/../link/.korvex"):
        edit_body(root)
        r = run([korvex, "update", "--index", name], cwd=tmp)
        check(r.returncode == 0 and UPDATED.match(r.stdout), f"update --index {name}: {r}")


def main():
    bins = {name: os.path.abspath(path) for name, path in programs().items()}
    with tempfile.TemporaryDirectory(prefix="korvex_update.") as tmp:
        check_rounds(bins["korvex"], tmp, "plain", [])
        check_rounds(bins["korvex"], tmp, "options", ["--exclude", "build", "--no-symbols", "--no-gitignore"])
        check_rounds(bins["korvex"], tmp, "chunked", [], {**os.environ, "KORVEX_CHUNK_BYTES": "256"})
        check_rounds(bins["korvex"], tmp, "chunked options", ["--no-symbols"],
                     {**os.environ, "KORVEX_CHUNK_BYTES": "200"})
        check_refused_and_interrupted(bins, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
