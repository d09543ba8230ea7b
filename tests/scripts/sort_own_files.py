#!/usr/bin/env python3
"""sort touches only files it made: a temporary file's name that is taken is
passed over and the file left alone; -o onto one of its inputs replaces the
output whole, with its permission bits, through a file beside it (or, where
that directory takes no new file, as before)."""
import os
import stat
import subprocess
import sys
import tempfile

from support.checks import check, lines, programs, summary

DATA = lines(150000, 11, b" text")  # 2.4 MB: several runs
SORTED = b"".join(sorted(DATA.splitlines(keepends=True)))
OTHERS = b"not sort's\n"
NOBODY = 65534


def run(sort, args, tmpdir, cwd=None, preexec=None, stdin=b""):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "TMPDIR": tmpdir}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return subprocess.run([sort] + args, input=stdin, capture_output=True, env=env, cwd=cwd, preexec_fn=preexec,
                          timeout=120)


def take_names(tmpdir, count):
    # Runs in the child before the exec, so its pid is the sort's.
    def preexec():
        pid16 = os.getpid() & 0xFFFF
        for seq in range(count):
            with open(os.path.join(tmpdir, "sort%05d%05d" % (pid16, seq)), "wb") as f:
                f.write(OTHERS)
    return preexec


def others_kept(tmpdir, count, label):
    names = sorted(os.listdir(tmpdir))
    check(len(names) == count, f"{label}: files in the temporary directory: {names}")
    for name in names:
        with open(os.path.join(tmpdir, name), "rb") as f:
            check(f.read() == OTHERS, f"{label}: {name} was changed")
        os.unlink(os.path.join(tmpdir, name))


def taken_names(sort, base):
    tmp = os.path.join(base, "taken")
    os.mkdir(tmp)
    # The first name is taken: the next one serves, the other file stays.
    p = run(sort, [], tmp, stdin=DATA, preexec=take_names(tmp, 1))
    check((p.returncode, p.stderr) == (0, b""), f"first name taken: {p.returncode} {p.stderr!r}")
    check(p.stdout == SORTED, "first name taken: output not sorted")
    others_kept(tmp, 1, "first name taken")
    # Every name tried is taken: the last one's error, and nothing removed.
    p = run(sort, [], tmp, stdin=DATA, preexec=take_names(tmp, 100))
    check(p.returncode == 2 and p.stderr.startswith(f"sort: {tmp}/sort".encode())
          and p.stderr.endswith(b"00099: File exists\n"), f"all names taken: {p.returncode} {p.stderr!r}")
    others_kept(tmp, 100, "all names taken")
    # The same for the new output file beside an output that is an input.
    work = os.path.join(base, "taken-work")
    os.mkdir(work)
    with open(os.path.join(work, "f"), "wb") as f:
        f.write(DATA)
    p = run(sort, ["-o", "f", "f"], tmp, cwd=work, preexec=take_names(work, 1))
    check(p.returncode == 0, f"-o f f, first name taken: {p.returncode} {p.stderr!r}")
    with open(os.path.join(work, "f"), "rb") as f:
        check(f.read() == SORTED, "-o f f, first name taken: output not sorted")
    os.unlink(os.path.join(work, "f"))
    others_kept(work, 1, "-o f f, first name taken")
    check(os.listdir(tmp) == [], "taken names: temporary files left")


def in_place(sort, base):
    tmp = os.path.join(base, "tmp")
    os.mkdir(tmp)
    work = os.path.join(base, "work")
    os.mkdir(work)
    f_path = os.path.join(work, "f")

    def fresh(mode=0o640, data=DATA):
        with open(f_path, "wb") as f:
            f.write(data)
        os.chmod(f_path, mode)

    def content():
        with open(f_path, "rb") as f:
            return f.read()

    # By name, by another path, through standard input, as a merge; the
    # output keeps its permission bits, and nothing is left beside it.
    for label, args, mode in (("-o f f", ["-o", "f", "f"], 0o640), ("-o f ./f", ["-o", "f", "./f"], 0o604),
                              ("-o f -", ["-o", "f", "-"], 0o600), ("-m -o f f", ["-m", "-o", "f", "f"], 0o644)):
        fresh(mode, SORTED if args[0] == "-m" else DATA)
        with open(f_path, "rb") as stdin:
            env = {"PATH": os.environ.get("PATH", ""), "TMPDIR": tmp, "LC_ALL": "C"}
            for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
                if k in os.environ:
                    env[k] = os.environ[k]
            p = subprocess.run([sort] + args, stdin=stdin, capture_output=True, cwd=work, env=env, timeout=120)
        check(p.returncode == 0 and content() == SORTED, f"{label}: {p.returncode} {p.stderr!r}")
        got = stat.S_IMODE(os.stat(f_path).st_mode)
        check(got == mode, f"{label}: mode {oct(got)}, not {oct(mode)}")
        check(os.listdir(work) == ["f"], f"{label}: files beside the output: {os.listdir(work)}")
        check(os.listdir(tmp) == [], f"{label}: temporary files left")

    # A symbolic link as the output: the file it names gets the output.
    fresh()
    os.symlink("f", os.path.join(work, "l"))
    p = run(sort, ["-o", "l", "f"], tmp, cwd=work)
    check(p.returncode == 0 and content() == SORTED, f"-o link f: {p.returncode} {p.stderr!r}")
    check(os.path.islink(os.path.join(work, "l")), "-o link f: the link was replaced")
    os.unlink(os.path.join(work, "l"))

    # An output nobody may write stays as it is, with today's message.
    # Root writes anyway, so the sort then runs as nobody.
    as_root = os.geteuid() == 0
    if as_root:
        os.chmod(tmp, 0o777)
    drop = (lambda: os.setuid(NOBODY)) if as_root else None
    fresh(0o444)
    if as_root:
        os.chown(f_path, NOBODY, -1)
    p = run(sort, ["-o", "f", "f"], tmp, cwd=work, preexec=drop)
    check((p.returncode, p.stderr) == (2, b"sort: f: Permission denied\n"), f"read-only -o f f: {p.stderr!r}")
    check(content() == DATA, "read-only -o f f: the output changed")

    # A directory that takes no new file: the input is saved as before.
    fresh(0o644)
    if as_root:
        os.chown(f_path, NOBODY, -1)
    os.chmod(work, 0o555)
    try:
        p = run(sort, ["-o", "f", "f"], tmp, cwd=work, preexec=drop)
    finally:
        os.chmod(work, 0o755)
    check(p.returncode == 0 and content() == SORTED, f"-o f f, closed directory: {p.returncode} {p.stderr!r}")
    check(os.listdir(work) == ["f"] and os.listdir(tmp) == [], "-o f f, closed directory: files left")


def main():
    sort = programs()["sort"]
    with tempfile.TemporaryDirectory() as base:
        os.chmod(base, 0o755)
        taken_names(sort, base)
        in_place(sort, base)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
