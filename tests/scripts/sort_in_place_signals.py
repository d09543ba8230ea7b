#!/usr/bin/env python3
"""sort -o f f killed by SIGTERM at any moment, from its start to its very
end: f is either as it was or completely sorted, never partly written, and no
temporary file is left, in the temporary directory or beside f. Also where
nothing can be made beside f (a directory the user cannot write to), so that
the sorted output is copied over f in place: there f may be caught partly
written, but then the message names a file that holds the whole sorted
output."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from support.checks import check, programs, skip, summary


def default_dispositions():
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def main():
    sort = programs()["sort"]
    with open(sort, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    # About 100 MB (a quarter of it under the sanitizers, which are several
    # times slower): still many runs and a long final merge.
    count = 700001 if sanitized else 2800001
    # Line k holds (k * 7919) mod count, a permutation of 0 .. count - 1,
    # so the sorted file is known without sorting.
    text = b"%010d in place\n"
    data = b"".join([text % (k * 7919 % count) for k in range(count)])
    want = b"".join([text % k for k in range(count)])

    with tempfile.TemporaryDirectory() as tmpdir, tempfile.TemporaryDirectory() as work:
        f_path = os.path.join(work, "f")
        env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")

        def start():
            with open(f_path, "wb") as f:
                f.write(data)
            return subprocess.Popen([sort, "-o", "f", "f"], cwd=work, env=env, stderr=subprocess.DEVNULL,
                                    preexec_fn=default_dispositions)

        def beside():
            return [n for n in os.listdir(work) if n != "f"]

        def settle(proc, label):
            proc.wait(timeout=300)
            check(proc.returncode in (0, -signal.SIGTERM), f"{label}: status {proc.returncode}")
            with open(f_path, "rb") as f:
                got = f.read()
            state = "sorted" if got == want else "unchanged" if got == data else "DAMAGED"
            check(state != "DAMAGED", f"{label}: f is neither as it was nor sorted ({len(got)} bytes)")
            check(os.listdir(tmpdir) == [] and beside() == [],
                  f"{label}: temporary files left: {os.listdir(tmpdir)} {beside()}")
            return state

        # A whole run gives the time scale, and the output.
        t0 = time.monotonic()
        proc = start()
        check(settle(proc, "no signal") == "sorted", "no signal: f not sorted")
        whole = time.monotonic() - t0

        # Moments by time, spread over the run and past its end.
        states = []
        for frac in (0.05, 0.35, 0.7, 1.02):
            proc = start()
            time.sleep(whole * frac)
            proc.send_signal(signal.SIGTERM)
            states.append(settle(proc, f"SIGTERM at {frac:.2f} of the run"))

        # Moments by what the run has done: runs written, then the new f
        # beside the old one at several sizes, up to complete.
        def when(ready, label):
            proc = start()
            hit = False
            while proc.poll() is None:
                if ready():
                    proc.send_signal(signal.SIGTERM)
                    hit = True
                    break
                time.sleep(0.0005)
            state = settle(proc, label)
            states.append(state)
            return hit, state

        def written(frac):
            def ready():
                for name in beside():
                    try:
                        if os.path.getsize(os.path.join(work, name)) >= frac * len(data):
                            return True
                    except FileNotFoundError:
                        pass
                return False
            return ready

        hit, state = when(lambda: len(os.listdir(tmpdir)) >= 2, "SIGTERM with runs written")
        check(hit and state == "unchanged", f"SIGTERM with runs written: {hit} {state}")
        for frac in (0.000001, 0.5, 1.0):
            when(written(frac), f"SIGTERM with {frac:.0%} of the new f written")

        check("unchanged" in states and "sorted" in states, f"moments all alike: {states}")

    copy_in_place(sort, data, want)
    return summary()


def as_nobody():
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


NOBODY = 65534


def copy_in_place(sort, data, want):
    """f owned by an unprivileged user, in a directory that user cannot write
    to: the output is written whole to the temporary directory, then copied
    over f. Runs as that user (the tests run as root)."""
    if os.geteuid() != 0:
        skip("copy in place: needs root to run as another user")
        return
    base = tempfile.mkdtemp()
    try:
        os.chmod(base, 0o755)
        # The other user may not reach the build tree.
        os.mkdir(os.path.join(base, "bin"))
        sort = shutil.copy2(sort, os.path.join(base, "bin", "sort"))
        work = os.path.join(base, "work")  # root's, not writable by the user
        tmpdir = os.path.join(base, "tmp")
        os.mkdir(work, 0o755)
        os.mkdir(tmpdir)
        os.chmod(tmpdir, 0o777)
        f_path = os.path.join(work, "f")
        env = dict(os.environ, TMPDIR=tmpdir, LC_ALL="C")

        def start():
            with open(f_path, "wb") as f:
                f.write(data)
            os.chown(f_path, NOBODY, NOBODY)
            return os.stat(f_path), subprocess.Popen([sort, "-o", "f", "f"], cwd=work, env=env,
                                                     stderr=subprocess.PIPE, preexec_fn=as_nobody)

        def settle(proc, before, label):
            _, err = proc.communicate(timeout=300)
            check(proc.returncode in (0, -signal.SIGTERM), f"{label}: status {proc.returncode} {err!r}")
            st = os.stat(f_path)
            check((st.st_ino, st.st_uid, st.st_mode) == (before.st_ino, before.st_uid, before.st_mode),
                  f"{label}: f is not the same file")
            with open(f_path, "rb") as f:
                got = f.read()
            state = "sorted" if got == want else "unchanged" if got == data else "damaged"
            # The line before the copy over f, then the message of a signal
            # that came during it, each naming the copy.
            copying = re.match(rb"sort: f: copying the sorted output in place from (.*), "
                               rb"which is kept until f is whole\n", err)
            rest = err[copying.end():] if copying else err
            kept = re.fullmatch(rb"sort: f: the sorted output is kept in (.*)\n", rest)
            check(rest == b"" or kept is not None, f"{label}: messages {err!r}")
            check(not (copying and kept) or copying.group(1) == kept.group(1), f"{label}: two copies named: {err!r}")
            check(state != "damaged" or copying is not None, f"{label}: f written without the line before: {err!r}")
            if state == "damaged":
                # The one state allowed besides whole: the message names a
                # whole sorted copy.
                check(kept is not None, f"{label}: f partly written ({len(got)} bytes), no copy named: {err!r}")
                if kept:
                    with open(kept.group(1), "rb") as f:
                        check(f.read() == want, f"{label}: the copy named is not the sorted output")
                    os.unlink(kept.group(1))
                    state = "kept"
            elif kept:
                check(os.path.exists(kept.group(1)), f"{label}: the copy named does not exist")
                os.unlink(kept.group(1))
            check(os.listdir(tmpdir) == [] and os.listdir(work) == ["f"],
                  f"{label}: temporary files left: {os.listdir(tmpdir)} {os.listdir(work)}")
            return state

        t0 = time.monotonic()
        before, proc = start()
        check(settle(proc, before, "copy, no signal") == "sorted", "copy, no signal: f not sorted")
        whole = time.monotonic() - t0

        states = []
        for frac in (0.35, 0.7, 0.95, 1.02):
            before, proc = start()
            time.sleep(whole * frac)
            proc.send_signal(signal.SIGTERM)
            states.append(settle(proc, before, f"copy, SIGTERM at {frac:.2f} of the run"))

        # The moment the copy over f has begun: f's bytes change.
        def when_f_changes(label):
            before, proc = start()
            while proc.poll() is None:
                st = os.stat(f_path)
                if st.st_mtime_ns != before.st_mtime_ns or st.st_size != before.st_size:
                    proc.send_signal(signal.SIGTERM)
                    break
                time.sleep(0.0002)
            states.append(settle(proc, before, label))

        for k in range(3):
            when_f_changes(f"copy, SIGTERM once f is being written ({k + 1})")
        check("kept" in states, f"copy: no moment caught f being written: {states}")
    finally:
        subprocess.run(["rm", "-rf", base])


if __name__ == "__main__":
    sys.exit(main())
