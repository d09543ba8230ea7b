#!/usr/bin/env python3
"""sort with its wide batches and merges: a low open-file limit narrows the
merges instead of failing them; two batches past the first need a temporary
file; a signal while both threads sort and write leaves no temporary file."""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, lines, programs, summary

MANY_RUNS = lines(600000, 31)  # 6.6 MB of 11-byte lines: 13 runs of 49152 lines
MANY_SORTED = b"".join(sorted(MANY_RUNS.splitlines(keepends=True)))


def env_for(tmpdir):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C", "TMPDIR": tmpdir}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


def files_limit(n):
    def preexec():
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))
    return preexec


def default_dispositions():
    for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)


def low_file_limit(sort, tmp, work):
    # 40 sorted files merged with room for a few descriptors only, as a
    # merge and as the runs of a sort; and a sort whose runs need merges of
    # two at a time.
    files = {f"in{i:02d}": b"".join(b"%03d f%02d\n" % (k, i) for k in range(i % 5, 200, 5)) for i in range(40)}
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    rows = sorted((line[:3], i, n, line) for i, name in enumerate(sorted(files))
                  for n, line in enumerate(files[name].splitlines(keepends=True)))
    merged = b"".join(r[3] for r in rows)
    for limit in (9, 12, 20):
        p = subprocess.run([sort, "-m", "-s", "-k1,1"] + sorted(files), capture_output=True, cwd=work,
                           env=env_for(tmp), preexec_fn=files_limit(limit), timeout=120)
        check((p.returncode, p.stderr) == (0, b"") and p.stdout == merged,
              f"-m of 40 files, ulimit -n {limit}: {p.returncode} {p.stderr!r}")
        check(os.listdir(tmp) == [], f"-m of 40 files, ulimit -n {limit}: temporary files left")
    for limit in (8, 16):
        p = subprocess.run([sort], input=MANY_RUNS, capture_output=True, env=env_for(tmp),
                           preexec_fn=files_limit(limit), timeout=300)
        check((p.returncode, p.stderr) == (0, b"") and p.stdout == MANY_SORTED,
              f"sort with runs, ulimit -n {limit}: {p.returncode} {p.stderr!r}")
        check(os.listdir(tmp) == [], f"sort with runs, ulimit -n {limit}: temporary files left")


def second_batch_needs_temp(sort, base):
    # One line past a wide batch: runs, so a missing temporary directory
    # is an error, and nothing was written.
    data = b"".join(b"%06d\n" % (i * 7 % 49153) for i in range(49153))
    p = subprocess.run([sort, "-T", os.path.join(base, "nodir")], input=data, capture_output=True,
                       env=env_for(base), timeout=120)
    m = re.fullmatch(rb"sort: .*/nodir/sort\d{10}: No such file or directory\n", p.stderr)
    check(p.returncode == 2 and m is not None and p.stdout == b"",
          f"second batch without a temporary directory: {p.returncode} {p.stderr!r}")


def signal_while_threads_work(sort, tmp, work):
    # A file input keeps both threads busy: the worker sorts and writes one
    # batch while the main thread reads and sorts the next. Signals come
    # after a few runs, after many, and in the final merge.
    path = os.path.join(work, "big")
    with open(path, "wb") as f:
        f.write(MANY_RUNS * 3)
    for sig, runs in ((signal.SIGTERM, 2), (signal.SIGTERM, 9), (signal.SIGINT, 5), (signal.SIGTERM, 0)):
        proc = subprocess.Popen([sort, path], stdout=subprocess.PIPE if runs == 0 else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env_for(tmp), preexec_fn=default_dispositions)
        label = f"{sig.name} after {runs} runs" if runs else f"{sig.name} in the final merge"
        if runs:
            end = time.time() + 60
            while time.time() < end and proc.poll() is None and len(os.listdir(tmp)) < runs:
                time.sleep(0.002)
        else:
            # The merge is writing: its first output has come, and the
            # sort waits for us to read on.
            check(len(proc.stdout.read(1 << 16)) > 0, f"{label}: no output")
        check(proc.poll() is None, f"{label}: ended before the signal")
        proc.send_signal(sig)
        proc.wait(timeout=60)
        if proc.stdout:
            proc.stdout.close()
        check(proc.returncode == -sig, f"{label}: ended with {proc.returncode}, not by the signal")
        check(os.listdir(tmp) == [], f"{label}: temporary files left: {os.listdir(tmp)}")


def signal_in_merge_pass(sort, tmp, work):
    # Runs merged in passes (a low open-file limit): the signal comes while
    # the first pass's merge reads its runs ahead on the second thread, once
    # its output (the temporary file after the runs) exists.
    path = os.path.join(work, "big")
    runs = 37  # 1.8 million lines in batches of 49152
    for sig in (signal.SIGTERM, signal.SIGHUP):
        def preexec():
            default_dispositions()
            files_limit(16)()
        proc = subprocess.Popen([sort, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=env_for(tmp), preexec_fn=preexec)
        end = time.time() + 60
        seen = False
        while time.time() < end and proc.poll() is None and not seen:
            seen = any(int(name[-5:]) >= runs for name in os.listdir(tmp))
            time.sleep(0.001)
        check(seen and proc.poll() is None, f"{sig.name} in a merge pass: the pass was not seen running")
        proc.send_signal(sig)
        proc.wait(timeout=60)
        check(proc.returncode == -sig, f"{sig.name} in a merge pass: ended with {proc.returncode}")
        check(os.listdir(tmp) == [], f"{sig.name} in a merge pass: temporary files left: {os.listdir(tmp)}")


def general_numbers_on_two_threads(sort, tmp):
    # -g keys of several batches: both threads compare numbers at once, each
    # with copies of its own.
    data = b"".join(b"w%03d %5d.%03d\n" % (i % 977, (i * 7919) % 5003 - 2500, i % 1000) for i in range(200000))
    expected = b"".join(sorted(data.splitlines(keepends=True), key=lambda line: (float(line.split()[1]), line)))
    for run in range(3):
        p = subprocess.run([sort, "-k2,2g"], input=data, capture_output=True, env=env_for(tmp), timeout=120)
        check((p.returncode, p.stderr) == (0, b"") and p.stdout == expected, f"-k2,2g over batches, run {run}")


def main():
    sort = programs()["sort"]
    with tempfile.TemporaryDirectory() as base:
        tmp = os.path.join(base, "tmp")
        work = os.path.join(base, "work")
        os.mkdir(tmp)
        os.mkdir(work)
        low_file_limit(sort, tmp, work)
        general_numbers_on_two_threads(sort, tmp)
        second_batch_needs_temp(sort, base)
        signal_while_threads_work(sort, tmp, work)
        signal_in_merge_pass(sort, tmp, work)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
