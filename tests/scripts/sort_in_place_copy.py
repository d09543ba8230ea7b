#!/usr/bin/env python3
"""sort -o onto one of its inputs keeps the output file itself: its inode,
owner, group, mode and other links, whichever way the new contents reach it
(a new file renamed over it, or a copy over it in place when it has other
links or another owner, or when nothing can be made beside it). A copy in
place is announced by a line that names the complete copy of the sorted
output it is made from, which is removed once f is whole; when the copy in
place fails, the message names that copy again, and it stays on disk."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from support.checks import check, lines, programs, skip, summary

NOBODY = 65534
COPYING = rb"sort: (.*): copying the sorted output in place from (.*), which is kept until \1 is whole\n"
DATA = lines(60000, 11, b" in place")  # 1.2 MB: several runs
SORTED = b"".join(sorted(DATA.splitlines(keepends=True)))


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def run(sort, args, cwd, tmpdir, user=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "TMPDIR": tmpdir}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return subprocess.run([sort] + args, capture_output=True, env=env, cwd=cwd, timeout=120,
                          preexec_fn=as_nobody if user == "nobody" else None)


def identity(path):
    st = os.stat(path)
    return st.st_ino, st.st_uid, st.st_gid, st.st_mode, st.st_nlink


# Each case: how f is set up (owner, group, mode, a second link), who runs
# the sort, whether f's directory is writable by them. f must end sorted, with
# its owner, group and mode, and its other link sorted too; it stays the same
# file unless a new file was renamed over it ("renamed").
CASES = [
    {"name": "own file", "owner": 0, "group": 0, "mode": 0o640, "renamed": True},
    {"name": "own file, another group", "owner": 0, "group": NOBODY, "mode": 0o640, "renamed": True},
    {"name": "hard link", "owner": 0, "group": 0, "mode": 0o644, "link": True},
    {"name": "another owner", "owner": NOBODY, "group": NOBODY, "mode": 0o640},
    {"name": "another owner, setgid bit kept", "owner": NOBODY, "group": NOBODY, "mode": 0o2664},
    {"name": "directory not writable", "owner": NOBODY, "group": NOBODY, "mode": 0o644, "user": "nobody",
     "dir_mode": 0o755},
    {"name": "directory not writable, hard link", "owner": NOBODY, "group": NOBODY, "mode": 0o600,
     "user": "nobody", "dir_mode": 0o755, "link": True},
]


def main():
    sort = programs()["sort"]
    if os.geteuid() != 0:
        skip("needs root (files of other users)")
        return summary()

    base = tempfile.mkdtemp()
    try:
        os.chmod(base, 0o755)
        # The other user may not reach the build tree.
        os.mkdir(os.path.join(base, "bin"))
        sort = shutil.copy2(sort, os.path.join(base, "bin", "sort"))
        tmpdir = os.path.join(base, "tmp")
        os.mkdir(tmpdir)
        os.chmod(tmpdir, 0o777)
        for i, case in enumerate(CASES):
            label = case["name"]
            work = os.path.join(base, f"case{i}")
            os.mkdir(work)
            os.chmod(work, case.get("dir_mode", 0o777))
            f = os.path.join(work, "f")
            with open(f, "wb") as out:
                out.write(DATA)
            os.chown(f, case["owner"], case["group"])
            os.chmod(f, case["mode"])
            if case.get("link"):
                os.link(f, os.path.join(work, "g"))
            before = identity(f)
            p = run(sort, ["-o", "f", "f"], work, tmpdir, case.get("user"))
            if case.get("renamed"):
                check((p.returncode, p.stderr) == (0, b""), f"{label}: {p.returncode} {p.stderr!r}")
            else:
                m = re.fullmatch(COPYING, p.stderr)
                check(p.returncode == 0 and m is not None and m.group(1) == b"f" and
                      os.path.dirname(m.group(2)) == tmpdir.encode(), f"{label}: {p.returncode} {p.stderr!r}")
            with open(f, "rb") as got:
                check(got.read() == SORTED, f"{label}: f not sorted")
            kept = identity(f)[1:] if case.get("renamed") else identity(f)
            check(kept == (before[1:] if case.get("renamed") else before), f"{label}: f was {before}, is {identity(f)}")
            if case.get("link"):
                with open(os.path.join(work, "g"), "rb") as got:
                    check(got.read() == SORTED, f"{label}: the other link not sorted")
            check(sorted(os.listdir(work)) == (["f", "g"] if case.get("link") else ["f"]) and
                  os.listdir(tmpdir) == [], f"{label}: files left: {os.listdir(work)} {os.listdir(tmpdir)}")

        full_device(sort, base, tmpdir)
    finally:
        subprocess.run(["umount", os.path.join(base, "small")], capture_output=True)
        subprocess.run(["rm", "-rf", base])
    return summary()


def full_device(sort, base, tmpdir):
    """sort -m -o d/f d/f d/g d/g where d is a small device that the output
    does not fit on, and d cannot be written to by the user: the copy over f
    fails; the message names the complete output, which stays on disk."""
    d = os.path.join(base, "small")
    os.mkdir(d)
    p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k,mode=0755", "none", d], capture_output=True)
    if p.returncode != 0:
        skip(f"full device: no tmpfs could be mounted: {p.stderr!r}")
        return
    half = SORTED[:SORTED.index(b"\n", 180000) + 1]
    f_data, g_data = half, half.replace(b" in place", b" elsewhere")
    f_lines = f_data.splitlines(keepends=True)
    g_lines = g_data.splitlines(keepends=True)
    want = b"".join(sorted(f_lines * 2 + g_lines * 2))
    for name, data in (("f", f_data), ("g", g_data)):
        with open(os.path.join(d, name), "wb") as out:
            out.write(data)
        os.chown(os.path.join(d, name), NOBODY, NOBODY)
    before = identity(os.path.join(d, "f"))
    p = run(sort, ["-m", "-o", "small/f", "small/f", "small/f", "small/g", "small/g"], base, tmpdir, "nobody")
    m = re.fullmatch(COPYING + rb"sort: small/f: write error: No space left on device\n"
                     rb"sort: small/f: the sorted output is kept in \2\n", p.stderr)
    check(p.returncode == 2 and m is not None and m.group(1) == b"small/f", f"full device: {p.returncode} {p.stderr!r}")
    if m:
        kept = m.group(2).decode()
        check(os.path.dirname(kept) == tmpdir, f"full device: the copy is {kept}")
        with open(kept, "rb") as got:
            check(got.read() == want, "full device: the copy named is not the whole output")
        os.unlink(kept)
    check(identity(os.path.join(d, "f")) == before, "full device: f is not the same file")
    check(os.listdir(tmpdir) == [], f"full device: files left: {os.listdir(tmpdir)}")
    subprocess.run(["umount", d], capture_output=True)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
