#!/usr/bin/env python3
"""sort under fatal signals: every temporary file is removed and the process
ends by the signal it got; a signal ignored by the caller stays ignored."""
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time

from support.checks import check, lines, programs, summary

DATA = lines(400000, 17)  # 4.4 MB: eight or nine runs


def wait_for_runs(tmpdir, proc, want=2, timeout=30):
    end = time.time() + timeout
    while time.time() < end and proc.poll() is None:
        if len(os.listdir(tmpdir)) >= want:
            return True
        time.sleep(0.02)
    return False


def default_dispositions():
    # Whoever runs the tests may have these ignored (a background job does
    # for SIGINT), and the sort keeps an ignored signal ignored.
    for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)


def start(sort, tmpdir, preexec=default_dispositions, stdout=subprocess.DEVNULL):
    env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")
    return subprocess.Popen([sort], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE,
                            env=env, preexec_fn=preexec)


def killed_mid_sort(sort, sig):
    # Input arrives through a pipe that stays open, so the sort is still
    # reading (with runs already written) when the signal comes.
    with tempfile.TemporaryDirectory() as tmpdir:
        proc = start(sort, tmpdir)
        proc.stdin.write(DATA)
        proc.stdin.flush()
        ok = wait_for_runs(tmpdir, proc)
        check(ok, f"{sig.name}: runs in the temporary directory before the signal")
        if ok:
            names = sorted(os.listdir(tmpdir))
            pid16 = proc.pid & 0xFFFF
            check(names[0] == "sort%05d00000" % pid16, f"{sig.name}: first temporary name {names[0]!r}")
            mode = stat.S_IMODE(os.stat(os.path.join(tmpdir, names[0])).st_mode)
            check(mode == 0o600, f"{sig.name}: temporary file mode {oct(mode)}")
        proc.send_signal(sig)
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.wait(timeout=30)
        proc.stderr.close()
        check(proc.returncode == -sig, f"{sig.name}: ended with {proc.returncode}, not by the signal")
        left = os.listdir(tmpdir)
        check(left == [], f"{sig.name}: temporary files left: {left}")


def broken_pipe(sort):
    # The reader of the output goes away before the output is written.
    with tempfile.TemporaryDirectory() as tmpdir:
        r, w = os.pipe()
        proc = start(sort, tmpdir, stdout=w)
        os.close(w)
        os.close(r)
        proc.stdin.write(DATA)
        proc.stdin.close()
        proc.wait(timeout=60)
        proc.stderr.close()
        check(proc.returncode == -signal.SIGPIPE, f"SIGPIPE: ended with {proc.returncode}")
        left = os.listdir(tmpdir)
        check(left == [], f"SIGPIPE: temporary files left: {left}")


def ignored_stays_ignored(sort):
    with tempfile.TemporaryDirectory() as tmpdir:
        def ignore_sigint():
            default_dispositions()
            signal.signal(signal.SIGINT, signal.SIG_IGN)

        proc = start(sort, tmpdir, preexec=ignore_sigint, stdout=subprocess.PIPE)
        proc.stdin.write(DATA)
        proc.stdin.flush()
        check(wait_for_runs(tmpdir, proc), "ignored SIGINT: runs before the signal")
        proc.send_signal(signal.SIGINT)
        time.sleep(0.2)
        check(proc.poll() is None, "ignored SIGINT: the process ended")
        out, err = proc.communicate(timeout=60)
        check(proc.returncode == 0, f"ignored SIGINT: status {proc.returncode}, {err!r}")
        check(out == b"".join(sorted(DATA.splitlines(keepends=True))), "ignored SIGINT: output not sorted")
        check(os.listdir(tmpdir) == [], "ignored SIGINT: temporary files left")


def output_kept_until_written(sort):
    # sort -o f f g: f is saved and the output opened before the sort reads
    # anything; g is large enough for the signal to come while runs are
    # still being written. The signal must leave f as it was, since its
    # saved copy goes with the other temporary files.
    with tempfile.TemporaryDirectory() as tmpdir, tempfile.TemporaryDirectory() as work:
        f_path, g_path = os.path.join(work, "f"), os.path.join(work, "g")
        with open(f_path, "wb") as f:
            f.write(DATA)
        with open(g_path, "wb") as g:
            g.write(DATA * 10)
        env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")
        proc = subprocess.Popen([sort, "-o", f_path, f_path, g_path], stderr=subprocess.PIPE, env=env,
                                preexec_fn=default_dispositions)
        check(wait_for_runs(tmpdir, proc, want=3), "-o f f g: saved copy and runs before the signal")
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        proc.stderr.close()
        check(proc.returncode == -signal.SIGTERM, f"-o f f g: ended with {proc.returncode}")
        with open(f_path, "rb") as f:
            check(f.read() == DATA, "-o f f g: the input was lost")
        check(os.listdir(tmpdir) == [], "-o f f g: temporary files left")


def main():
    sort = programs()["sort"]
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        killed_mid_sort(sort, sig)
    broken_pipe(sort)
    output_kept_until_written(sort)
    ignored_stays_ignored(sort)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
