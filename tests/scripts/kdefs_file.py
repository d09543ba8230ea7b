#!/usr/bin/env python3
"""What a table cannot set up about KDEFS and mkkdefs: a FIFO, a device or a
link under the name KDEFS; mkkdefs reading a directory or /dev/full, under a
file size limit, with repeated long names, and the names it stores found by
-r at small page sizes. A refused or failed mkkdefs leaves FILE as
it was and nothing else beside it."""
import os
import resource
import signal
import stat
import subprocess
import tempfile

from support.checks import check, programs, summary

NOT_FOUND = b"kdefs-parser: 'KDEFS' not found.\n"
SOURCE = "void f(void)\n{\n\tfoo();\n\tbar();\n}\n"
OLD = b"an older KDEFS\n"


def env():
    e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            e[k] = os.environ[k]
    return e


def run(args, cwd, stdin=b"", preexec=None, timeout=60):
    try:
        return subprocess.run(args, cwd=cwd, env=env(), input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, preexec_fn=preexec, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


def names_of(records):
    return [line.split()[0] for line in records.decode().splitlines()]


def limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))


def main():
    bins = programs()
    kp, mk = bins["kdefs-parser"], bins["mkkdefs"]

    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "a.c"), "w") as f:
            f.write(SOURCE)
        kdefs = os.path.join(tmp, "KDEFS")
        db = os.path.join(tmp, "db")
        subprocess.run([mk, db], input=b"foo\n", check=True)

        # Anything but a regular file is no database; a FIFO must not block.
        for label, make in [("FIFO", lambda: os.mkfifo(kdefs)), ("device", lambda: os.symlink("/dev/zero", kdefs)),
                            ("link to a FIFO", lambda: (os.mkfifo(db + ".fifo"), os.symlink(db + ".fifo", kdefs)))]:
            make()
            for mode in ("-r", "-s"):
                p = run([kp, mode, "a.c"], tmp, timeout=10)
                check(p is not None and (p.returncode, p.stdout, p.stderr) == (1, b"", NOT_FOUND),
                      f"{label} named KDEFS, {mode}: {'no end within 10 s' if p is None else (p.returncode, p.stderr)}")
            os.unlink(kdefs)
        os.symlink(db, kdefs)
        p = run([kp, "-r", "a.c"], tmp)
        check((p.returncode, names_of(p.stdout), p.stderr) == (0, ["foo"], b""),
              f"link to a database: {p.returncode} {p.stdout!r} {p.stderr!r}")
        os.unlink(kdefs)

        # mkkdefs failures: message, status 1, FILE as it was, nothing else left.
        def refused(label, args, stdin, message, preexec=None, stdin_path=None):
            with open(kdefs, "wb") as f:
                f.write(OLD)
            before = sorted(os.listdir(tmp))
            if stdin_path is not None:
                src = os.open(stdin_path, os.O_RDONLY)
                try:
                    p = subprocess.run([mk, *args, "KDEFS"], cwd=tmp, env=env(), stdin=src, capture_output=True,
                                       timeout=10)
                except subprocess.TimeoutExpired:
                    p = None
                os.close(src)
            else:
                p = run([mk, *args, "KDEFS"], tmp, stdin=stdin, preexec=preexec)
            check(p is not None and (p.returncode, p.stderr) == (1, message),
                  f"mkkdefs {label}: {'no end within 10 s' if p is None else (p.returncode, p.stderr)}")
            check(open(kdefs, "rb").read() == OLD, f"mkkdefs {label}: KDEFS changed")
            check(sorted(os.listdir(tmp)) == before, f"mkkdefs {label}: left {sorted(os.listdir(tmp))}")

        refused("< directory", [], None, b"mkkdefs: cannot read the names: Is a directory.\n", stdin_path=tmp)
        refused("< /dev/full", [], None, b"mkkdefs: a name holds a NUL byte: the input is not a list of names.\n",
                stdin_path="/dev/full")
        many = b"".join(b"name%06d\n" % i for i in range(20000))
        refused("over a file size limit", [], many, b"mkkdefs: cannot write 'KDEFS'.\n", preexec=limit_file_size)

        # The new file has the mode a new file gets; the directory holds FILE only.
        os.unlink(kdefs)
        for mask, mode in ((0o022, 0o644), (0o077, 0o600)):
            p = run([mk, "KDEFS"], tmp, stdin=b"foo\n", preexec=lambda m=mask: os.umask(m))
            got = stat.S_IMODE(os.stat(kdefs).st_mode)
            check(p.returncode == 0 and got == mode, f"mkkdefs under umask {mask:o}: {p.returncode} mode {got:o}")
        check(sorted(os.listdir(tmp)) == ["KDEFS", "a.c", "db", "db.fifo"], f"mkkdefs left {sorted(os.listdir(tmp))}")

        # Long names (on overflow pages at these sizes, but within the 511
        # bytes of a name the parser reads) are found by -r, and a repeated
        # one is stored once.
        names = ["n%03d" % i + "x" * (150 + (i * 37) % 357) if i % 3 else "n%03d" % i for i in range(508)]
        src = "void f(void)\n{\n" + "".join(f"\t{n}();\n" for n in names) + "\tnot_stored();\n}\n"
        with open(os.path.join(tmp, "b.c"), "w") as f:
            f.write(src)
        listed = "".join(n + "\n" for n in names).encode()
        for psize in ("512", "1024"):
            p = run([mk, "-p", psize, "KDEFS"], tmp, stdin=listed)
            check(p.returncode == 0, f"mkkdefs -p {psize}: {p.returncode} {p.stderr!r}")
            once = os.path.getsize(kdefs)
            p = run([kp, "-r", "b.c"], tmp)
            found = names_of(p.stdout)
            check(p.returncode == 0 and found == names,
                  f"-r over mkkdefs -p {psize}: {p.returncode} {p.stderr!r}, "
                  f"missed {len(set(names) - set(found))} of {len(names)}")
            p = run([mk, "-p", psize, "KDEFS"], tmp, stdin=listed + "".join(n + "\n" for n in names[::-2]).encode())
            # (The library leaves what its memory held in the unused part of
            # a page: only the size can be compared.)
            check(p.returncode == 0 and os.path.getsize(kdefs) == once,
                  f"mkkdefs -p {psize}: repeated names make the file grow")
    return summary()


if __name__ == "__main__":
    raise SystemExit(main())
