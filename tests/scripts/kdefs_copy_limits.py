#!/usr/bin/env python3
"""The private copy of KDEFS within bounds. A KDEFS larger than any database
of its pages (mostly holes whatever its first page says, or no whole number of
pages) is refused before it is copied: under a file size limit far below its
size, which a copy would exceed (SIGXFSZ), the run ends at once with
"'KDEFS' not found.", status 1, as for any damaged KDEFS. A run that has no
file descriptor left for the copy says so, never "'KDEFS' not found."."""
import os
import resource
import subprocess
import tempfile

from support.checks import check, programs, summary

SOURCE = "void f(void)\n{\n\tfoo();\n}\n"
FOO = b"foo                 3 a.c              \tfoo();\n"
NOT_FOUND = b"kdefs-parser: 'KDEFS' not found.\n"
NO_DESCRIPTOR = b"kdefs-parser: cannot open 'KDEFS': Too many open files\n"
PAGE = 8192
COPY_LIMIT = 1 << 20


def env():
    e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            e[k] = os.environ[k]
    return e


def run(kp, cwd, limits):
    def preexec():
        for which, value in limits:
            resource.setrlimit(which, (value, value))
    try:
        return subprocess.run([kp, "-r", "a.c"], cwd=cwd, env=env(), capture_output=True, preexec_fn=preexec,
                              timeout=30)
    except subprocess.TimeoutExpired:
        return None


def grow(path, size, data=None):
    """path grown to size: by a hole, or by writing data over and over."""
    with open(path, "r+b") as f:
        if data is None:
            f.truncate(size)
            return
        f.seek(0, os.SEEK_END)
        while f.tell() < size:
            f.write(data[:size - f.tell()])


# How KDEFS is made from a database of the name foo (two pages); each is
# far larger than the copy limit and refused before it is copied.
OVERSIZED = [
    ("a hole of 64 MiB, nothing written", lambda p: (os.truncate(p, 0), grow(p, 64 << 20))),
    ("a database, then a hole up to 64 MiB", lambda p: grow(p, 64 << 20)),
    ("a database, then a hole up to 1 GiB and a page", lambda p: grow(p, (1 << 30) + PAGE)),
    ("a database, then 2 MiB and a byte written", lambda p: grow(p, (2 << 20) + 1, os.urandom(PAGE))),
]


def main():
    bins = programs()
    kp, mk = bins["kdefs-parser"], bins["mkkdefs"]
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "a.c"), "w") as f:
            f.write(SOURCE)
        kdefs = os.path.join(tmp, "KDEFS")

        def database():
            subprocess.run([mk, kdefs], input=b"foo\n", check=True)

        size_limit = [(resource.RLIMIT_FSIZE, COPY_LIMIT)]
        database()
        p = run(kp, tmp, size_limit)
        check(p is not None and (p.returncode, p.stdout, p.stderr) == (0, FOO, b""),
              f"a database under the copy limit: {p}")
        for label, make in OVERSIZED:
            database()
            make(kdefs)
            p = run(kp, tmp, size_limit)
            check(p is not None and (p.returncode, p.stdout, p.stderr) == (1, b"", NOT_FOUND),
                  f"{label}: {'no end within 30 s' if p is None else (p.returncode, p.stderr[-200:])}")

        # However few descriptors are left, the run finds foo or says that
        # it had none for KDEFS.
        database()
        outcomes = set()
        for n in range(4, 10):
            p = run(kp, tmp, [(resource.RLIMIT_NOFILE, n)])
            got = (p.returncode, p.stdout, p.stderr)
            outcomes.add(got)
            check(got in ((0, FOO, b""), (1, b"", NO_DESCRIPTOR)), f"ulimit -n {n}: {got}")
        check((1, b"", NO_DESCRIPTOR) in outcomes and (0, FOO, b"") in outcomes,
              f"both found and out of descriptors among the limits: {outcomes}")
    return summary()


if __name__ == "__main__":
    raise SystemExit(main())
