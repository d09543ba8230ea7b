#!/usr/bin/env python3
"""mkkdefs under fatal signals: the new file (FILE.XXXXXX) is removed, FILE
stays as it was and the process ends by the signal it got; a signal ignored
by the caller stays ignored and the run completes. Also --help and --version
onto a full standard output."""
import os
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, summary

OLD = b"an older KDEFS\n"
NAMES = b"".join(b"name_%06d\n" % i for i in range(20000))


def temp_files(d):
    return sorted(n for n in os.listdir(d) if n.startswith("KDEFS."))


def start(mkkdefs, d, ignored=()):
    def dispositions():
        # Whoever runs the tests may have some of these ignored.
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGTERM):
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    with open(os.path.join(d, "KDEFS"), "wb") as f:
        f.write(OLD)
    proc = subprocess.Popen([mkkdefs, "KDEFS"], cwd=d, stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=dispositions)
    # Names arrive through a pipe that stays open: the run is still writing
    # the new file when the signal comes.
    proc.stdin.write(NAMES)
    proc.stdin.flush()
    end = time.time() + 30
    while time.time() < end and proc.poll() is None and not temp_files(d):
        time.sleep(0.01)
    return proc


def finish(proc):
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    proc.wait(timeout=60)
    err = proc.stderr.read()
    proc.stderr.close()
    return err


def killed(mkkdefs, sig):
    with tempfile.TemporaryDirectory(prefix="mkkdefs.") as d:
        proc = start(mkkdefs, d)
        made = temp_files(d)
        check(len(made) == 1 and len(made[0]) == len("KDEFS.XXXXXX"),
              f"{sig.name}: the new file exists before the signal: {made}")
        proc.send_signal(sig)
        err = finish(proc)
        check(proc.returncode == -sig, f"{sig.name}: ends by the signal, status {proc.returncode}, {err!r}")
        check(temp_files(d) == [], f"{sig.name}: new file removed: {temp_files(d)}")
        with open(os.path.join(d, "KDEFS"), "rb") as f:
            check(f.read() == OLD, f"{sig.name}: KDEFS as it was")
        check(sorted(os.listdir(d)) == ["KDEFS"], f"{sig.name}: nothing else left: {os.listdir(d)}")


def ignored(mkkdefs, sig):
    with tempfile.TemporaryDirectory(prefix="mkkdefs.") as d:
        proc = start(mkkdefs, d, ignored=(sig,))
        proc.send_signal(sig)
        err = finish(proc)
        check(proc.returncode == 0 and err == b"", f"ignored {sig.name}: the run completes: {proc.returncode} {err!r}")
        check(temp_files(d) == [], f"ignored {sig.name}: no new file left: {temp_files(d)}")
        with open(os.path.join(d, "KDEFS"), "rb") as f:
            check(f.read() != OLD, f"ignored {sig.name}: KDEFS replaced")


def full_output(mkkdefs):
    for opt in ("--help", "--version"):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([mkkdefs, opt], stdout=full, stderr=subprocess.PIPE, timeout=30)
        check(r.returncode == 1 and r.stderr == b"mkkdefs: cannot write to standard output.\n",
              f"{opt} onto a full output: {r.returncode} {r.stderr!r}")


def main():
    mkkdefs = programs()["mkkdefs"]
    for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGPIPE, signal.SIGTERM):
        killed(mkkdefs, sig)
    for sig in (signal.SIGHUP, signal.SIGINT):
        ignored(mkkdefs, sig)
    full_output(mkkdefs)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
