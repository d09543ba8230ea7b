#!/usr/bin/env python3
"""korvex index over a small tree with odd file names: the index equals one
parser run per mode sorted the same way, with any number of jobs, merges
cut into parts and sorted shards in memory or in files; the settings of the
environment, the timing and the progress on a terminal; file selection
(git's ignore rules, --exclude, --files-from); files that cannot be read or
vanish while the parser runs; a parser or mkkdefs that fails; Ctrl-C
during index leaves the old index intact; korvex installed finds its
programs beside itself and never on PATH."""
import os
import pty
import resource
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, skip, summary
from support.korvex_tree import SUMMARY, c_source, cat, fake_install, odd_tree, read, run, write_tree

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
    else:
        skip("git is not installed: .gitignore and --no-gitignore not checked")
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
    defs = cat(os.path.join(root, ".korvex"), "DEFS")
    check(b"helper_1" in defs and b"helper_3" not in defs, f"the others tagged without it: {defs!r}")


def check_interrupt(bins, tmp):
    """SIGINT to the process group (Ctrl-C) while the parsers run: the old
    index stays whole, no work directory is left, korvex ends by SIGINT."""
    root = os.path.join(tmp, "interrupt")
    write_tree(root, {b"f%d.c" % i: c_source(i) for i in range(20)})
    r = run([bins["korvex"], "index", root])
    check(r.returncode == 0, f"first index: {r}")
    index = os.path.join(root, ".korvex")
    before = {n: cat(index, n) for n in ("DEFS", "REFS", "SYMS")} | {"KDEFS": read(os.path.join(index, "KDEFS"))}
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
        after = {n: cat(index, n) for n in ("DEFS", "REFS", "SYMS")} | {"KDEFS": read(os.path.join(index, "KDEFS"))}
        check(after == before, f"Ctrl-C in {mode}: the old index is intact")
        left = sorted(n for n in os.listdir(index) if n.startswith(".work."))
        check(left == [], f"Ctrl-C in {mode}: no work directory left: {left}")


def check_parser_failure(tmp, tree):
    """A parser that fails (here: it cannot write its records, as on a full
    disk) says why on korvex's standard error, and korvex names the pass."""
    full = fake_install(tmp, "full-disk", 'ulimit -f 0\ntrap "" XFSZ\nexec PARSER "$@"\n')
    r = run([full, "index", "-j", "1", tree])
    check(r.returncode == 1 and re.search(rb"\nkdefs-parser: cannot write to [^\n]*\.\n", r.stderr) and
          r.stderr.endswith(b"korvex: DEFS: kdefs-parser failed (exit status 1)\n"), f"a parser that fails: {r}")


def check_mkkdefs_failure(tmp):
    """mkkdefs runs on while the parsers of references read the names table:
    when it fails, at once or after the parsers are done, korvex says so and
    ends, and the last index stays whole."""
    root = os.path.join(tmp, "kdefs-fails")
    write_tree(root, {b"f%d.c" % i: c_source(i) for i in range(12)})
    r = run([programs()["korvex"], "index", root])
    check(r.returncode == 0, f"first index: {r}")
    before = read(os.path.join(root, ".korvex", ".current", "FILES"))
    write_tree(root, {b"g.c": c_source(50)})
    for when, wrapper in (("at once", "cat >/dev/null\nexit 3\n"),
                          ("after the parsers", "cat >/dev/null\nsleep 2\nexit 3\n")):
        failing = fake_install(tmp, "kdefs-fails-" + when.replace(" ", "-"), mkkdefs_wrapper=wrapper)
        r = run([failing, "index", "-j", "1", root])
        check(r.returncode == 1 and r.stderr == b"korvex: KDEFS: mkkdefs failed (exit status 3)\n",
              f"mkkdefs fails {when}: {r}")
        check(read(os.path.join(root, ".korvex", ".current", "FILES")) == before and
              not [n for n in os.listdir(os.path.join(root, ".korvex")) if n.startswith(".work")],
              f"mkkdefs fails {when}: the last index whole, no work directory left")


def check_limits(korvex, tree):
    """Under a limit on memory (ulimit -v) or on open files (ulimit -n),
    korvex either indexes or ends with status 1 and says why, its last
    line its own; never an abort, and never a work directory left."""
    with open(korvex, "rb") as f:
        if b"__asan_init" in f.read():
            skip("limits on memory and files: the sanitizers need more than the limits leave")
            return
    index = os.path.join(tree, ".korvex")
    outcomes = set()
    for kind, limits in ((resource.RLIMIT_AS, [m << 20 for m in (16, 24, 32, 48, 64, 96, 128, 256)]),
                         (resource.RLIMIT_NOFILE, [4, 5, 6, 7, 8, 10, 12, 16])):
        for limit in limits:
            def limited(kind=kind, limit=limit):
                resource.setrlimit(kind, (limit, limit))
            r = subprocess.run([korvex, "index", "-j", "2", tree], capture_output=True, timeout=120,
                               preexec_fn=limited)
            last = r.stderr.splitlines()[-1:] or [b""]
            left = [n for n in os.listdir(index) if n.startswith(".work.")] if os.path.isdir(index) else []
            check(r.returncode in (0, 1) and left == [] and
                  (r.returncode == 0 or (last[0].startswith(b"korvex: ") and b"not found" not in last[0]
                                         and b"language map" not in last[0])),
                  f"limit {kind} {limit}: {r.returncode} {r.stderr[-300:]!r} left {left}")
            if kind == resource.RLIMIT_NOFILE and r.returncode == 1:
                check(b"Too many open files" in r.stderr, f"open files {limit}: says so: {r.stderr[-300:]!r}")
            outcomes.add(r.returncode)
    check(outcomes == {0, 1}, f"some limits too low to index, some enough: {outcomes}")


def main():
    bins = {name: os.path.abspath(path) for name, path in programs().items()}
    korvex = bins["korvex"]
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        tree, indexed, want = odd_tree(tmp)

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
                check(cat(os.path.join(tree, ".korvex"), name) == want[name], f"-j {jobs} {name} equals one run")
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
            got = {name: (cat(os.path.join(tree, ".korvex"), name),
                          read(os.path.join(tree, ".korvex", ".current", name + ".list")),
                          read(os.path.join(tree, ".korvex", ".current", name))) for name in ("DEFS", "REFS", "SYMS")}
            check(all(got[name][0] == want[name] for name in got), f"parts -j {jobs} {part} {memory}: the records of one run")
            check(len(got["SYMS"][1]) > 24 + 8 * 32, f"parts -j {jobs} {part} {memory}: many chunks")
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
            check(cat(os.path.join(tree, ".korvex"), name) == want[name], f"KORVEX_TIMING {name} equals one run")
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

        check_selection(korvex, tmp)
        check_interrupt(bins, tmp)

        # Installed: the programs beside korvex, nothing of ours on PATH.
        installed = fake_install(tmp, "prefix")
        r = run([installed, "index", "-j", "2", tree], env={"PATH": "/usr/bin:/bin"})
        check(r.returncode == 0 and cat(os.path.join(tree, ".korvex"), "DEFS") == want["DEFS"], f"installed: {r}")
        os.unlink(os.path.join(tmp, "prefix/bin/mkkdefs"))
        r = run([installed, "index", tree])
        check(r.returncode == 1 and r.stderr == b"korvex: cannot find '" + os.fsencode(tmp) +
              b"/prefix/bin/mkkdefs' (korvex runs the programs installed with it)\n", f"no mkkdefs: {r}")

        check_unreadable(korvex, tmp)
        check_limits(korvex, tree)
        check_parser_failure(tmp, tree)
        check_mkkdefs_failure(tmp)
    return summary()




if __name__ == "__main__":
    sys.exit(main())
