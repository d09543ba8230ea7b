#!/usr/bin/env python3
"""korvex runs side by side and runs killed outright: a query that reads
slowly while a new index replaces the set it reads gets its whole answer
(the set stays until it lets it go); two updates at once, the second
waiting for the first, make what one index would; parsers end with a korvex
killed by SIGKILL, and what such a run left (work directories, sets no
reader holds) is removed by the next run."""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, summary
from support.korvex_tree import fake_install, read, run, write_tree


def many_symbols(tmp):
    """A tree whose symbols fill many chunks and far more than a pipe."""
    root = os.path.join(tmp, "many")
    files = {}
    for f in range(120):
        body = b"".join(b"int fn_%d_%d(void)\n{\n    return sym_%d + other_%d;\n}\n" % (f, i, i, f) for i in range(40))
        files[b"d%d/f%d.c" % (f % 7, f)] = body
    write_tree(root, files)
    return root


def wait_for(path, seconds=60):
    deadline = time.time() + seconds
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.02)
    return os.path.exists(path)


def check_slow_reader(korvex, root):
    """A query blocked on a full pipe holds the old set through a new index."""
    env = {**os.environ, "KORVEX_CHUNK_BYTES": "256"}
    r = run([korvex, "index", root], env=env)
    check(r.returncode == 0, f"index: {r}")
    want = run([korvex, "sym", "--prefix", "sym_"], cwd=root)
    check(want.returncode == 0 and len(want.stdout) > 3 * 65536, f"an answer larger than a pipe holds: {len(want.stdout)} bytes")
    reader = subprocess.Popen([korvex, "sym", "--prefix", "sym_"], cwd=root, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    time.sleep(0.5)  # it fills the pipe and waits
    check(reader.poll() is None, "the reader waits on its pipe")
    index = os.path.join(root, ".korvex")
    old = os.readlink(os.path.join(index, ".current"))
    for _ in range(2):
        r = run([korvex, "index", root], env=env)
        check(r.returncode == 0, f"index while a query reads: {r}")
    check(os.readlink(os.path.join(index, ".current")) != old, "the index was replaced")
    check(os.path.isdir(os.path.join(index, old)), "the set read is kept while it is read")
    out, err = reader.communicate(timeout=60)
    check(reader.returncode == 0 and err == b"" and out == want.stdout,
          f"the slow query's whole answer: {reader.returncode} {err!r} {len(out)} of {len(want.stdout)}")
    r = run([korvex, "update", "--index", index])
    check(r.returncode == 0, f"update after: {r}")
    sets = sorted(n for n in os.listdir(index) if n.startswith(".tags."))
    check(sets == [os.readlink(os.path.join(index, ".current"))], f"the next run removes the set let go: {sets}")


def check_two_updates(tmp, root):
    """Two updates at once: the second waits for the first and says so."""
    marker = os.path.join(tmp, "slow-started")
    slow = fake_install(tmp, "slow-update", f'[ -e {marker} ] || {{ touch {marker}; sleep 2; }}\nexec PARSER "$@"\n')
    korvex = programs()["korvex"]
    edited = os.path.join(root, "d0", "f0.c")
    with open(edited, "ab") as f:
        f.write(b"int added_now(void)\n{\n    return sym_1;\n}\n")
    # Its time well before the first update starts: a file changed in the
    # tick of the file clock in which an update starts counts as changed for
    # the next one too, and the second must find nothing to do.
    past = time.time() - 10
    os.utime(edited, (past, past))
    first = subprocess.Popen([slow, "update", "--index", os.path.join(root, ".korvex")], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    check(wait_for(marker), "the first update began")
    second = run([korvex, "update", "--index", os.path.join(root, ".korvex")])
    out, err = first.communicate(timeout=60)
    check(first.returncode == 0 and out.startswith(b"updated") and err == b"", f"first update: {out!r} {err!r}")
    check(second.returncode == 0 and second.stdout.startswith(b"up to date") and
          second.stderr == b"korvex: waiting for process %d, which is writing the index in '%s'\n"
          % (first.pid, os.fsencode(os.path.join(root, ".korvex"))), f"second update: {second}")
    defs = run([korvex, "def", "added_now"], cwd=root)
    check(defs.returncode == 0 and defs.stdout == b"d0/f0.c:161:int added_now(void)\n", f"def after: {defs}")


def check_killed(tmp, root):
    """kill -9 of korvex: its parser ends too; the next run removes the
    work directory left, and the sets no reader holds."""
    pidfile = os.path.join(tmp, "parser-pid")
    stuck = fake_install(tmp, "stuck", f'echo $$ > {pidfile}\nexec sleep 60\n')
    proc = subprocess.Popen([stuck, "index", "-j", "1", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_for(pidfile), "the parser started")
    time.sleep(0.1)
    proc.kill()
    proc.wait()
    pid = int(read(pidfile))
    deadline = time.time() + 10
    while time.time() < deadline and os.path.exists(f"/proc/{pid}") and b"Z" not in read(f"/proc/{pid}/stat").split()[2]:
        time.sleep(0.05)
    gone = not os.path.exists(f"/proc/{pid}") or b"Z" in read(f"/proc/{pid}/stat").split()[2]
    check(gone, "the parser ended with korvex")
    index = os.path.join(root, ".korvex")
    left = [n for n in os.listdir(index) if n.startswith(".work.")]
    check(len(left) == 1, f"a killed run leaves its work directory: {left}")
    # A set nobody holds and one a reader holds, beside the current one.
    os.mkdir(os.path.join(index, ".tags.stale"))
    os.mkdir(os.path.join(index, ".tags.held"))
    held = os.open(os.path.join(index, ".tags.held"), os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(held, fcntl.LOCK_SH)
    r = run([programs()["korvex"], "index", root])
    check(r.returncode == 0, f"the next index: {r}")
    names = sorted(n for n in os.listdir(index) if n.startswith((".work.", ".tags.")))
    check(names == sorted([".tags.held", os.readlink(os.path.join(index, ".current"))]),
          f"what the killed run left is removed, the held set kept: {names}")
    os.close(held)


def main():
    korvex = os.path.abspath(programs()["korvex"])
    with tempfile.TemporaryDirectory(prefix="korvex.") as tmp:
        root = many_symbols(tmp)
        check_slow_reader(korvex, root)
        check_two_updates(tmp, root)
        check_killed(tmp, root)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
