#!/usr/bin/env python3
"""sort -o f f where f has another link: the output is written whole to the
temporary directory, then copied over f in place. A line naming that copy is
written before f's first byte changes, so that an end that no handler sees
(SIGKILL) leaves a partly written f and a line that says where the whole
output is; the copy stays until f is whole, and is removed then."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, summary

LINE = re.compile(rb"sort: f: copying the sorted output in place from (.*), which is kept until f is whole\n")
PIPE_SIZE = 65536


def dataset(count):
    """f (sorted already), and what sort -m -o f f f makes of it: every line
    twice. A merge, so that most of a run is the copy over f."""
    lines = [b"%010d in place\n" % k for k in range(count)]
    return b"".join(lines), b"".join(line + line for line in lines)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def full_pipe():
    """A pipe whose buffer is full: the next write to it waits for a read."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    filled = 0
    try:
        while True:
            filled += os.write(w, b"." * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w, filled


def waiting_on_pipe(pid):
    try:
        with open(f"/proc/{pid}/wchan", "rb") as f:
            return f.read().endswith(b"pipe_write")
    except OSError:
        return False


def main():
    sort = programs()["sort"]
    with tempfile.TemporaryDirectory() as tmpdir, tempfile.TemporaryDirectory() as work:
        f_path, g_path = os.path.join(work, "f"), os.path.join(work, "g")
        env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")

        def setup(data):
            for p in (f_path, g_path):
                if os.path.exists(p):
                    os.unlink(p)
            with open(f_path, "wb") as f:
                f.write(data)
            os.link(f_path, g_path)

        def start(stderr):
            return subprocess.Popen([sort, "-m", "-o", "f", "f", "f"], cwd=work, env=env, stderr=stderr)

        # A copy that completes: the line, then f and its other link whole,
        # and the copy removed.
        data, want = dataset(20000)
        setup(data)
        proc = start(subprocess.PIPE)
        _, err = proc.communicate(timeout=120)
        m = LINE.fullmatch(err)
        check(proc.returncode == 0 and m is not None, f"whole copy: {proc.returncode} {err!r}")
        check(read(f_path) == want and read(g_path) == want, "whole copy: f not sorted")
        if m:
            check(os.path.dirname(m.group(1).decode()) == tmpdir, f"whole copy: the copy named is {m.group(1)!r}")
            check(not os.path.exists(m.group(1)), "whole copy: the copy is left")
        check(os.listdir(tmpdir) == [], f"whole copy: files left: {os.listdir(tmpdir)}")

        # The line comes before the copy: with standard error full, the
        # writing of the line waits, and by then the whole output is in the
        # copy and f is as it was. Then the line is read, and the run is
        # stopped and killed while it copies (a larger f until the kill
        # comes before the copy ends): the copy the line names stays, whole.
        killed = False
        for count in (1500000, 3000000, 6000000):
            data, want = dataset(count)
            setup(data)
            r, w, filled = full_pipe()
            proc = start(w)
            os.close(w)
            deadline = time.monotonic() + 300
            while proc.poll() is None and not waiting_on_pipe(proc.pid) and time.monotonic() < deadline:
                time.sleep(0.001)
            if proc.poll() is not None or not waiting_on_pipe(proc.pid):
                proc.kill()
                proc.wait()
                os.close(r)
                check(False, f"{count} lines: the run ended ({proc.returncode}) without a line before the copy")
                break
            check(read(f_path) == data, f"{count} lines: f changed before the line was written")
            made = os.listdir(tmpdir)
            check(len(made) == 1 and read(os.path.join(tmpdir, made[0])) == want,
                  f"{count} lines: no whole copy when the line is written: {made}")
            with os.fdopen(r, "rb") as err:
                check(err.read(filled) == b"." * filled, f"{count} lines: the pipe's filling")
                line = err.readline()
                proc.send_signal(signal.SIGSTOP)
                m = LINE.fullmatch(line)
                check(m is not None, f"{count} lines: the line: {line!r}")
                copy = m.group(1).decode() if m else os.path.join(tmpdir, made[0] if made else "")
                check(len(made) == 1 and copy == os.path.join(tmpdir, made[0]),
                      f"{count} lines: the line names {copy}, the copy is {made}")
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=60)
                rest = err.read()
            if proc.returncode == 0:
                # The copy ended before the signals: a run with more to copy.
                check(rest == b"" and not os.path.exists(copy) and read(f_path) == want,
                      f"{count} lines: a run not killed: {rest!r}")
                continue
            check(proc.returncode == -signal.SIGKILL and rest == b"", f"{count} lines: {proc.returncode} {rest!r}")
            check(os.path.exists(copy) and read(copy) == want,
                  f"{count} lines: after SIGKILL the copy named is not the whole output")
            print(f"{count} lines: killed with {len(read(f_path))} of {len(want)} bytes of f written")
            killed = True
            os.unlink(copy)
            break
        check(killed, "no run was killed while it copied")
        check(os.listdir(tmpdir) == [], f"files left: {os.listdir(tmpdir)}")
    return summary()


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
