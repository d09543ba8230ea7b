#!/usr/bin/env python3
"""mkkdefs under a limit on its address space that a database of 40 MB does
not fit in: "short of memory.", status 1, FILE as it was and nothing else
left beside it. Skipped in a sanitized build, whose shadow memory alone is
larger than any such limit."""
import os
import resource
import subprocess
import tempfile

from support.checks import check, programs, skip, summary

OLD = b"an older KDEFS\n"
NAMES = b"".join(b"%07d%s\n" % (i, b"x" * 600) for i in range(65000))  # a KDEFS of 40 MB


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (24 << 20, 24 << 20))


def main():
    mk = programs()["mkkdefs"]
    with open(mk, "rb") as f:
        if b"__asan_init" in f.read():
            skip("mkkdefs over a memory limit: the sanitizers need more address space than the limit")
            return summary()
    with tempfile.TemporaryDirectory() as tmp:
        kdefs = os.path.join(tmp, "KDEFS")
        with open(kdefs, "wb") as f:
            f.write(OLD)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        p = subprocess.run([mk, "KDEFS"], cwd=tmp, env=env, input=NAMES, capture_output=True,
                           preexec_fn=limit_memory, timeout=60)
        check((p.returncode, p.stderr) == (1, b"mkkdefs: short of memory.\n"),
              f"mkkdefs over a memory limit: {p.returncode} {p.stderr!r}")
        with open(kdefs, "rb") as f:
            check(f.read() == OLD, "mkkdefs over a memory limit: KDEFS as it was")
        check(os.listdir(tmp) == ["KDEFS"], f"mkkdefs over a memory limit: left {os.listdir(tmp)}")
    return summary()


if __name__ == "__main__":
    raise SystemExit(main())
