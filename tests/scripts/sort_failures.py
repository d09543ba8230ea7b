#!/usr/bin/env python3
"""sort when writing fails or memory runs out: the message and status, and no
temporary file left behind; also what a table cannot set up (full devices,
closed streams, file size and memory limits, hard links, peak memory)."""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, lines, programs, summary

DATA = lines(150000, 5, b" some text")  # 3.3 MB: several runs
SORTED = b"".join(sorted(DATA.splitlines(keepends=True)))


def run(sort, args, tmpdir, stdin=b"", preexec=None, shell_redirect=None, cwd=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "TMPDIR": tmpdir}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    cmd = [sort] + args
    if shell_redirect:
        cmd = ["sh", "-c", 'exec "$0" "$@" ' + shell_redirect] + cmd
    return subprocess.run(cmd, input=stdin, capture_output=True, env=env, preexec_fn=preexec, cwd=cwd,
                          timeout=120)


def limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (200 << 20, 200 << 20))


def main():
    sort = programs()["sort"]
    with open(sort, "rb") as f:
        sanitized = b"__asan_init" in f.read()  # memory limits and figures mean nothing there

    with tempfile.TemporaryDirectory() as base:
        tmp = os.path.join(base, "tmp")
        os.mkdir(tmp)

        # --version on a full or closed standard output.
        p = run(sort, ["--version"], tmp, shell_redirect=">/dev/full")
        check((p.returncode, p.stderr) == (1, b"sort: write error: No space left on device\n"),
              f"--version >/dev/full: {p.returncode} {p.stderr!r}")
        p = run(sort, ["--version"], tmp, shell_redirect=">&-")
        check((p.returncode, p.stderr) == (1, b"sort: write error: Bad file descriptor\n"),
              f"--version >&-: {p.returncode} {p.stderr!r}")
        # --help that cannot be written is an error (status 2), unlike
        # --version (status 1).
        p = run(sort, ["--help"], tmp, shell_redirect=">/dev/full")
        check((p.returncode, p.stderr) == (2, b"sort: write error: No space left on device\n"),
              f"--help >/dev/full: {p.returncode} {p.stderr!r}")
        p = run(sort, ["--h"], tmp, shell_redirect=">&-")
        check((p.returncode, p.stderr) == (2, b"sort: write error: Bad file descriptor\n"),
              f"--help >&-: {p.returncode} {p.stderr!r}")

        # Output that cannot be written, small (one batch) and large (runs).
        for data, label in ((b"b\na\n", "small"), (DATA, "large")):
            p = run(sort, [], tmp, stdin=data, shell_redirect=">/dev/full")
            check((p.returncode, p.stderr) == (2, b"sort: -: write error: No space left on device\n"),
                  f"{label} >/dev/full: {p.returncode} {p.stderr!r}")
            check(os.listdir(tmp) == [], f"{label} >/dev/full: temporary files left")
            p = run(sort, ["-o", "/dev/full"], tmp, stdin=data)
            check((p.returncode, p.stderr) == (2, b"sort: /dev/full: write error: No space left on device\n"),
                  f"{label} -o /dev/full: {p.returncode} {p.stderr!r}")
            check(os.listdir(tmp) == [], f"{label} -o /dev/full: temporary files left")

        # The temporary directory runs out of room (a file size limit).
        p = run(sort, [], tmp, stdin=DATA, preexec=limit_file_size)
        m = re.fullmatch(rb"sort: (.*)/sort\d{5}\d{5}: write error: File too large\n", p.stderr)
        check(p.returncode == 2 and m and m.group(1) == tmp.encode(),
              f"temporary file too large: {p.returncode} {p.stderr!r}")
        check(p.stdout == b"", "temporary file too large: output written")
        check(os.listdir(tmp) == [], "temporary file too large: temporary files left")

        # A temporary directory that does not exist; a small input needs none.
        p = run(sort, ["-T", os.path.join(base, "nodir")], tmp, stdin=DATA)
        m = re.fullmatch(rb"sort: .*/nodir/sort\d{10}: No such file or directory\n", p.stderr)
        check(p.returncode == 2 and m is not None, f"-T missing directory: {p.returncode} {p.stderr!r}")
        p = run(sort, ["-T", os.path.join(base, "nodir")], tmp, stdin=b"b\na\n")
        check((p.returncode, p.stdout) == (0, b"a\nb\n"), "-T missing directory, one batch")

        # -o naming a hard link to an input: the input is saved first.
        work = os.path.join(base, "work")
        os.mkdir(work)
        with open(os.path.join(work, "f"), "wb") as f:
            f.write(DATA)
        os.link(os.path.join(work, "f"), os.path.join(work, "g"))
        p = run(sort, ["-o", "g", "f"], tmp, cwd=work)
        with open(os.path.join(work, "g"), "rb") as f:
            check(p.returncode == 0 and f.read() == SORTED, f"-o hard link: {p.returncode} {p.stderr!r}")
        check(os.listdir(tmp) == [], "-o hard link: temporary files left")

        # -o onto its own input through standard input.
        with open(os.path.join(work, "h"), "wb") as f:
            f.write(b"c\nb\na\n")
        with open(os.path.join(work, "h"), "rb") as f:
            env = {"PATH": os.environ.get("PATH", ""), "TMPDIR": tmp}
            for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
                if k in os.environ:
                    env[k] = os.environ[k]
            p = subprocess.run([sort, "-o", "h"], stdin=f, capture_output=True, cwd=work, env=env, timeout=60)
        with open(os.path.join(work, "h"), "rb") as f:
            check(p.returncode == 0 and f.read() == b"a\nb\nc\n", f"-o onto standard input's file: {p.stderr!r}")

        if not sanitized:
            # Peak memory stays small whatever the input size. A child's
            # maximum resident size counts its parent's memory from before
            # the exec, so the high-water mark of the sort's own memory is
            # read from /proc while it waits in its final merge for us to
            # read on.
            with tempfile.TemporaryFile() as data_file:
                data_file.write(DATA * 6)
                data_file.seek(0)
                proc = subprocess.Popen([sort, "-k1,1", "-k2,2n"], stdin=data_file, stdout=subprocess.PIPE,
                                        env={"TMPDIR": tmp})
                got = proc.stdout.read(len(DATA) * 3)
                time.sleep(0.3)
                with open(f"/proc/{proc.pid}/status") as f:
                    hwm = int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
                got += proc.stdout.read()
                proc.wait()
            check(proc.returncode == 0 and len(got) == len(DATA) * 6, "large keyed sort")
            check(hwm < 16 * 1024, f"peak memory {hwm} KB")

            # Under a limit on the address space a sort of more than a batch
            # either succeeds or fails with "memory exhausted", and once it
            # succeeds it does at every larger limit: the helper threads take
            # no room that the buffers need.
            outcomes = []
            for mb in (12, 16, 20, 21, 22, 23, 24, 25, 28, 32, 48):
                def limit_to(mb=mb):
                    resource.setrlimit(resource.RLIMIT_AS, (mb << 20, mb << 20))
                p = run(sort, [], tmp, stdin=DATA * 2, preexec=limit_to)
                ok = (p.returncode, p.stderr, p.stdout) == (0, b"", b"".join(sorted((DATA * 2).splitlines(True))))
                check(ok or (p.returncode, p.stderr) == (2, b"sort: memory exhausted\n"),
                      f"limit of {mb} MB: {p.returncode} {p.stderr!r}")
                check(os.listdir(tmp) == [], f"limit of {mb} MB: temporary files left")
                outcomes.append((mb, ok))
            works = [mb for mb, ok in outcomes if ok]
            check(works and all(ok for mb, ok in outcomes if mb >= works[0]),
                  f"memory limits that work: {works} of {[mb for mb, _ in outcomes]}")

            # Memory runs out on a line too long for the limit.
            big = b"x" * (300 << 20) + b"\n"
            p = run(sort, [], tmp, stdin=big, preexec=limit_memory)
            check((p.returncode, p.stderr) == (2, b"sort: memory exhausted\n"),
                  f"memory exhausted: {p.returncode} {p.stderr!r}")
            check(os.listdir(tmp) == [], "memory exhausted: temporary files left")

            # The same in a merge, where the long line is met in a block
            # read ahead (by the thread that reads the inputs): reported
            # once, by the merge, as it comes to that block.
            with open(os.path.join(work, "long"), "wb") as f:
                f.write(SORTED[:SORTED.index(b"\n", 100000) + 1] + b"x" * (140 << 20) + b"\n")
            p = run(sort, ["-m", "long", "f"], tmp, preexec=limit_memory, cwd=work)
            check((p.returncode, p.stderr) == (2, b"sort: memory exhausted\n"),
                  f"memory exhausted in a merge: {p.returncode} {p.stderr!r}")
            os.unlink(os.path.join(work, "long"))

    return summary()


if __name__ == "__main__":
    sys.exit(main())
