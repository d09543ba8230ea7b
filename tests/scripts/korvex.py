#!/usr/bin/env python3
"""korvex end to end over a small tree with odd file names: index equals one
parser run per mode sorted the same way; def/ref/sym against a brute-force
scan of the records (exact and prefix, from the root, a subdirectory and
outside the tree, --raw); the tags file read back by readtags and the Emacs
TAGS file by a small checker; file selection (git's ignore rules, --exclude,
--files-from); files that cannot be read or vanish while the parser runs;
Ctrl-C during index leaves the old index intact; korvex installed finds its
programs beside itself and never on PATH."""
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, summary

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
        records = read(os.path.join(tree, ".korvex", file))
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


def check_tags(korvex, tree, indexed):
    """The tags file: header, order, every definition found by readtags with
    its file, line and a pattern that matches the line; --emacs sections."""
    defs = read(os.path.join(tree, ".korvex", "DEFS"))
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
            expect.append(name + b"\t../" + path[2:] + b"\t" + pattern + b';"\tline:%d' % number)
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


def fake_install(tmp, name, parser_wrapper=None):
    """prefix/bin/korvex (a copy, so that it finds this prefix's programs),
    bin/kdefs-parser (or a wrapper script around it) and bin/mkkdefs; no
    sorter, which korvex does not need."""
    bins = programs()
    prefix = os.path.join(tmp, name)
    os.makedirs(os.path.join(prefix, "bin"))
    shutil.copy(bins["korvex"], os.path.join(prefix, "bin/korvex"))
    os.symlink(os.path.abspath(bins["mkkdefs"]), os.path.join(prefix, "bin/mkkdefs"))
    parser = os.path.join(prefix, "bin/kdefs-parser")
    if parser_wrapper:
        with open(parser, "w") as f:
            f.write("#!/bin/sh\n" + parser_wrapper.replace("PARSER", os.path.abspath(bins["kdefs-parser"])))
        os.chmod(parser, 0o755)
    else:
        os.symlink(os.path.abspath(bins["kdefs-parser"]), parser)
    return os.path.join(prefix, "bin/korvex")


def check_selection(korvex, tmp):
    """git's ignore rules (and --no-gitignore), --exclude, --files-from."""
    root = os.path.join(tmp, "select")
    files = {b"keep.c": c_source(1), b"build/gen.c": c_source(2), b"vendor/lib/v.c": c_source(3),
             b"src/vendor/w.c": c_source(4), b"ignored.c": c_source(5), b"src/x.min.c": c_source(6),
             b".gitignore": b"ignored.c\n"}
    write_tree(root, files)

    def indexed(*args, stdin=None):
        r = run([korvex, "index", *args, root], input=stdin)
        check(r.returncode == 0, f"index {args}: {r}")
        return sorted(read(os.path.join(root, ".korvex", ".current", "FILES")).split(b"\0")[:-1])

    everything = [b"./build/gen.c", b"./ignored.c", b"./keep.c", b"./src/vendor/w.c", b"./src/x.min.c",
                  b"./vendor/lib/v.c"]
    check(indexed() == everything, "not a git work tree: every file")
    if shutil.which("git"):
        run(["git", "init", "-q", root], check=True)
        check(indexed() == [p for p in everything if p != b"./ignored.c"], "git: .gitignore honoured")
        check(indexed("--no-gitignore") == everything, "--no-gitignore")
        r = run(["git", "status", "--porcelain", "--", ".korvex"], cwd=root)
        check(r.stdout == b"", f".korvex keeps out of git's way: {r.stdout!r}")
    check(indexed("--no-gitignore", "--exclude", "vendor", "-x", "*.min.c") ==
          [b"./build/gen.c", b"./ignored.c", b"./keep.c"], "--exclude by name")
    check(indexed("--no-gitignore", "--exclude", "vendor/*", "--exclude", "./build/") ==
          [b"./ignored.c", b"./keep.c", b"./src/vendor/w.c", b"./src/x.min.c"], "--exclude by path")
    listed = indexed("--files-from", "-", stdin=b"keep.c\n./src/x.min.c\nnotes.txt\n" + os.fsencode(root)
                     + b"/build/gen.c\n")
    check(listed == [b"./build/gen.c", b"./keep.c", b"./src/x.min.c"], f"--files-from lines: {listed}")
    with open(os.path.join(tmp, "list0"), "wb") as f:
        f.write(b"keep.c\0vendor/lib/v.c\0")
    check(indexed("-T", os.path.join(tmp, "list0")) == [b"./keep.c", b"./vendor/lib/v.c"], "-T NUL-separated")
    r = run([korvex, "index", "--files-from", "-", root], input=b"gone.c\n/elsewhere/x.c\n")
    check(r.returncode == 1 and r.stderr == b"korvex: warning: skipping '/elsewhere/x.c': not in the tree\n"
          b"korvex: warning: skipping './gone.c': No such file or directory\n"
          b"korvex: no source files to index in '" + os.fsencode(root) + b"' (suffixes: .c .h .y .s .java .c++"
          b" .cc .cpp .cxx .hxx .hpp .php .php3 .phtml)\n", f"nothing listed can be read: {r}")
    check(indexed() != [], "the failed runs left the index")

    r = run([korvex, "index", "--no-symbols", root])
    check(r.returncode == 0 and b"no symbols;" in r.stdout, f"--no-symbols: {r}")
    r = run([korvex, "sym", "helper_1"], cwd=root)
    check(r.returncode == 1 and r.stderr == b"korvex: the index has no symbols (it was made with --no-symbols)\n",
          f"sym without symbols: {r}")
    r = run([korvex, "ref", "helper_1"], cwd=os.path.join(root, "src"))
    check(r.returncode == 0 and r.stdout == b"../build/gen.c:3:    return used_2(v) + helper_1(v);\n", f"ref: {r}")


def check_unreadable(korvex, tmp):
    """A file that cannot be read is left out with one warning; one that
    vanishes after the check, when the parser meets it, too."""
    root = os.path.join(tmp, "unreadable")
    write_tree(root, {b"a.c": c_source(1), b"secret.c": c_source(2), b"z.c": c_source(3)})
    os.chmod(os.path.join(root, "secret.c"), 0)
    args = [korvex, "index", "-j", "1", root]
    if os.geteuid() == 0:
        # root reads anything: the run drops to nobody, who owns the tree.
        for d, _, names in os.walk(tmp):
            os.chown(d, 65534, 65534)
            for n in names:
                os.chown(os.path.join(d, n), 65534, 65534, follow_symlinks=False)
        args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *args]
    r = run(args)
    check(r.returncode == 0 and r.stderr == b"korvex: warning: skipping './secret.c': Permission denied\n"
          and SUMMARY.match(r.stdout) and r.stdout.startswith(b"indexed 2 files (1 skipped)"),
          f"unreadable file: {r}")
    files = read(os.path.join(root, ".korvex", ".current", "FILES"))
    check(files == b"./a.c\0./z.c\0", f"unreadable file left out: {files!r}")

    os.chmod(os.path.join(root, "secret.c"), 0o644)
    vanishing = fake_install(tmp, "vanishing", 'for a; do [ "$a" = ./z.c ] && rm -f z.c; done\nexec PARSER "$@"\n')
    r = run([vanishing, "index", "-j", "1", root])
    check(r.returncode == 0 and r.stderr.endswith(b"korvex: warning: skipping './z.c': kdefs-parser cannot open it\n")
          and r.stdout.startswith(b"indexed 2 files (1 skipped)"), f"file vanished under the parser: {r}")
    defs = read(os.path.join(root, ".korvex", "DEFS"))
    check(b"helper_1" in defs and b"helper_3" not in defs, f"the shard done again without it: {defs!r}")


def check_interrupt(bins, tmp):
    """SIGINT to the process group (Ctrl-C) while the parsers run: the old
    index stays whole, no work directory is left, korvex ends by SIGINT."""
    root = os.path.join(tmp, "interrupt")
    write_tree(root, {b"f%d.c" % i: c_source(i) for i in range(20)})
    r = run([bins["korvex"], "index", root])
    check(r.returncode == 0, f"first index: {r}")
    index = os.path.join(root, ".korvex")
    before = {n: read(os.path.join(index, n)) for n in ("DEFS", "KDEFS", "REFS", "SYMS")}
    current = os.readlink(os.path.join(index, ".current"))
    marker = os.path.join(tmp, "started")
    for mode, wrapper in (("DEFS", 'touch MARK; sleep 30; exec PARSER "$@"\n'),
                          ("REFS", 'case " $* " in *" -r "*) touch MARK; sleep 30;; esac; exec PARSER "$@"\n')):
        slow = fake_install(tmp, "slow-" + mode, wrapper.replace("MARK", marker))
        proc = subprocess.Popen([slow, "index", "-j", "2", root], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        deadline = time.time() + 60
        while not os.path.exists(marker) and time.time() < deadline:
            time.sleep(0.05)
        os.killpg(proc.pid, signal.SIGINT)
        out, err = proc.communicate(timeout=60)
        os.unlink(marker)
        check(proc.returncode == -signal.SIGINT and out == b"" and err == b"", f"Ctrl-C in {mode}: {proc.returncode} {err!r}")
        check(os.readlink(os.path.join(index, ".current")) == current, f"Ctrl-C in {mode}: .current kept")
        after = {n: read(os.path.join(index, n)) for n in before}
        check(after == before, f"Ctrl-C in {mode}: the old index is intact")
        left = sorted(n for n in os.listdir(index) if n.startswith(".work."))
        check(left == [], f"Ctrl-C in {mode}: no work directory left: {left}")


def main():
    bins = {name: os.path.abspath(path) for name, path in programs().items()}
    korvex = bins["korvex"]
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        tree = os.path.join(tmp, "tree")
        files = tree_files()
        write_tree(tree, {**files, NEWLINE_NAME: c_source(99)})
        indexed = sorted(b"./" + n for n in files if n != b"notes.txt")
        single = os.path.join(tmp, "single")
        os.mkdir(single)
        want = single_run(bins, tree, indexed, single)

        for jobs in ("1", "3", "16"):
            r = run([korvex, "index", "-j", jobs], cwd=tree)
            check(r.returncode == 0 and SUMMARY.match(r.stdout), f"index -j {jobs}: {r}")
            m = SUMMARY.match(r.stdout)
            if m:
                check([int(m.group(i)) for i in (1, 3, 4)] ==
                      [len(indexed), want["DEFS"].count(b"\n"), want["REFS"].count(b"\n")], f"summary {r.stdout!r}")
            check(r.stderr == b"korvex: warning: skipping './new\\nline.c': a newline in its name would split"
                  b" its records\n", f"index -j {jobs} warns of the newline: {r.stderr!r}")
            for name in ("DEFS", "REFS", "SYMS"):
                check(read(os.path.join(tree, ".korvex", name)) == want[name], f"-j {jobs} {name} equals one run")
            check(read(os.path.join(tree, ".korvex", ".current", "FILES")) == b"".join(p + b"\0" for p in indexed), "FILES")
        # A merge cut into parts, merged side by side and taken into one
        # sorted file, gives the chunks of one merge, whatever the parts.
        small = {**os.environ, "KORVEX_CHUNK_BYTES": "256"}
        lists = {}
        # The sorted shards in memory (the default) or in files, alike.
        for jobs, part, memory in (("1", None, None), ("2", "1", None), ("3", "1", "0"), ("2", "3000", "5000"),
                                   ("16", "1", None), ("2", None, "0")):
            env = {**small, **({"KORVEX_MERGE_PART_BYTES": part} if part else {}),
                   **({"KORVEX_SORT_MEMORY": memory} if memory else {})}
            r = run([korvex, "index", "-j", jobs], cwd=tree, env=env)
            check(r.returncode == 0 and SUMMARY.match(r.stdout), f"parts -j {jobs} {part} {memory}: {r}")
            got = {name: (read(os.path.join(tree, ".korvex", name)),
                          read(os.path.join(tree, ".korvex", name, ".chunks"))) for name in ("DEFS", "REFS", "SYMS")}
            check(all(got[name][0] == want[name] for name in got), f"parts -j {jobs} {part} {memory}: the records of one run")
            check(got["SYMS"][1].count(b"\n") > 8, f"parts -j {jobs} {part} {memory}: many chunks")
            lists.setdefault("first", got)
            check(got == lists["first"], f"parts -j {jobs} {part} {memory}: the chunks of one merge")
        r = run([korvex, "index"], cwd=tree, env={**os.environ, "KORVEX_MERGE_PART_BYTES": "12x"})
        check(r.returncode == 1 and r.stderr == b"korvex: KORVEX_MERGE_PART_BYTES is not a size from 1 to "
              b"1099511627776: '12x'\n", f"a bad KORVEX_MERGE_PART_BYTES: {r}")
        r = run([korvex, "index"], cwd=tree, env={**os.environ, "KORVEX_SORT_MEMORY": "-1"})
        check(r.returncode == 1 and r.stderr == b"korvex: KORVEX_SORT_MEMORY is not a size in bytes: '-1'\n",
              f"a bad KORVEX_SORT_MEMORY: {r}")
        # KORVEX_TIMING: after the summary, a line per phase on standard
        # error (its span and processor time), the whole run last; the
        # index is the same.
        r = run([korvex, "index", "-j", "2"], cwd=tree, env={**os.environ, "KORVEX_TIMING": "1"})
        timing = re.compile(rb"korvex: time: (.{15}) +(\d+\.\d\d) s to +(\d+\.\d\d) s, processor +(\d+\.\d\d) s")
        lines = r.stderr.splitlines()[1:]
        phases = [timing.fullmatch(line) for line in lines]
        names = [m.group(1).strip() for m in phases if m]
        check(r.returncode == 0 and SUMMARY.match(r.stdout) and all(phases) and names[-1:] == [b"all"] and
              sorted(names) == sorted([b"files", b"DEFS parse", b"DEFS sort", b"DEFS merge", b"KDEFS", b"REFS+SYMS parse",
                                       b"SYMS sort", b"SYMS merge", b"REFS sort", b"REFS merge",
                                       b"finish", b"all"]) and
              all(float(m.group(2)) <= float(m.group(3)) for m in phases if m), f"KORVEX_TIMING: {r}")
        for name in ("DEFS", "REFS", "SYMS"):
            check(read(os.path.join(tree, ".korvex", name)) == want[name], f"KORVEX_TIMING {name} equals one run")
        # Progress on a terminal: each stage's count of files, overwritten in
        # place and cleared at the end; the summary stays on standard output.
        master, slave = pty.openpty()
        proc = subprocess.Popen([korvex, "index", "-j", "2"], cwd=tree, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        out = proc.stdout.read()
        proc.wait()
        total = b"/%d files" % len(indexed)
        check(proc.returncode == 0 and SUMMARY.match(out) and all(b"\r\x1b[Kkorvex: %s: " % stage in shown
              for stage in (b"definitions", b"references and symbols")) and (b"%d" % len(indexed)) + total in shown
              and shown.endswith(b"\r\x1b[K"), f"progress on a terminal: {shown!r}")

        sets = [n for n in os.listdir(os.path.join(tree, ".korvex")) if n.startswith((".tags.", ".work."))]
        check(len(sets) == 1, f"one set left: {sets}")

        check_queries(korvex, tree, indexed)
        check_tags(korvex, tree, indexed)
        check_selection(korvex, tmp)
        check_interrupt(bins, tmp)

        # Installed: the programs beside korvex, nothing of ours on PATH.
        installed = fake_install(tmp, "prefix")
        r = run([installed, "index", "-j", "2", tree], env={"PATH": "/usr/bin:/bin"})
        check(r.returncode == 0 and read(os.path.join(tree, ".korvex", "DEFS")) == want["DEFS"], f"installed: {r}")
        os.unlink(os.path.join(tmp, "prefix/bin/mkkdefs"))
        r = run([installed, "index", tree])
        check(r.returncode == 1 and r.stderr == b"korvex: cannot find '" + os.fsencode(tmp) +
              b"/prefix/bin/mkkdefs' (korvex runs the programs installed with it)\n", f"no mkkdefs: {r}")

        check_unreadable(korvex, tmp)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
