#!/usr/bin/env python3
"""Slow checks of korvex, not part of the test command:

  long-line   a tree with one very long line (--line-mib, default 128 MiB,
              of a few names): korvex index keeps its peak memory within a
              small multiple of the line (--most-times, default 10)
  race        queries run over and over (each read slowly, a block at a
              time) while updates replace the index under them: every
              query ends with status 0 and its whole answer, or status 1
              with nothing found; never a partial answer or another message
  killed      korvex index and update killed outright (SIGKILL) at random
              moments, then run again: the index is always the old one or
              the new one, whole, and nothing of the killed runs is left

  tools/korvex-slow-checks.py [--bin DIR] [CHECK ...]   (default: all, build/)
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time

BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
failures = 0


def fail(what):
    global failures
    failures += 1
    print(f"FAIL {what}", flush=True)


def write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def long_line(korvex, tmp, opts):
    """A line of the given size: a string literal between a few names."""
    root = os.path.join(tmp, "long")
    size = opts.line_mib << 20
    write(root, "huge.c", b"char huge_text[] = \"" + b"x" * size + b"\"; void g(void) { used_name(); }\n")
    write(root, "small.c", b"int used_name(void)\n{\n    return 0;\n}\n")
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    r = subprocess.run([korvex, "index", root], capture_output=True)
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    if r.returncode != 0:
        fail(f"long line: index failed: {r.stderr!r}")
    print(f"long line: {opts.line_mib} MiB, peak {peak / (1 << 20):.0f} MiB (before {before / 1024:.0f} MiB)")
    if peak > opts.most_times * size:
        fail(f"long line: peak memory {peak} over {opts.most_times} times the line")
    r = subprocess.run([korvex, "ref", "used_name"], cwd=root, capture_output=True)
    if r.returncode != 0 or not r.stdout.startswith(b"huge.c:1:char huge_text") or len(r.stdout) < size:
        fail(f"long line: ref: {r.returncode} {r.stderr!r} {len(r.stdout)} bytes")


def race(korvex, tmp, opts):
    root = os.path.join(tmp, "race")
    rng = random.Random(7)
    for f in range(200):
        write(root, f"d{f % 9}/f{f}.c", b"".join(b"int fn_%d_%d(void)\n{\n    return sym_%d + g_%d;\n}\n" %
                                                  (f, i, i % 50, f) for i in range(30)))
    env = {**os.environ, "KORVEX_CHUNK_BYTES": "512"}
    subprocess.run([korvex, "index", root], env=env, check=True, capture_output=True)
    want = subprocess.run([korvex, "sym", "--prefix", "sym_"], cwd=root, capture_output=True).stdout
    updater = subprocess.Popen(["sh", "-c", f"while :; do touch {root}/d1/f1.c; {korvex} update -i {root}/.korvex"
                                f" >/dev/null 2>&1; {korvex} index {root} >/dev/null 2>&1; done"], env=env)
    try:
        for n in range(opts.rounds):
            q = subprocess.Popen([korvex, "sym", "--prefix", "sym_"], cwd=root, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            out = b""
            while chunk := q.stdout.read(4096):
                out += chunk
                time.sleep(rng.random() * 0.002)
            err = q.stderr.read()
            q.wait()
            if q.returncode != 0 or err or out != want:
                fail(f"race round {n}: status {q.returncode} {err!r}, {len(out)} of {len(want)} bytes")
    finally:
        updater.kill()
        updater.wait()
    print(f"race: {opts.rounds} slow queries during updates")


def killed(korvex, tmp, opts):
    root = os.path.join(tmp, "killed")
    for f in range(300):
        write(root, f"k/f{f}.c", b"int kf_%d(void)\n{\n    return kf_%d();\n}\n" % (f, f - 1))
    subprocess.run([korvex, "index", root], check=True, capture_output=True)
    index = os.path.join(root, ".korvex")
    rng = random.Random(11)
    for n in range(opts.rounds):
        if n % 2:
            write(root, f"k/f{rng.randrange(300)}.c", b"int changed_%d(void)\n{\n}\n" % n)
        args = [korvex, "update", "-i", index] if n % 3 else [korvex, "index", root]
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.random() * 0.3)
        p.kill()
        p.wait()
        r = subprocess.run([korvex, "def", "kf_1"], cwd=root, capture_output=True)
        if r.returncode != 0 or r.stderr:
            fail(f"killed round {n}: the index answers {r.returncode} {r.stderr!r}")
    r = subprocess.run([korvex, "update", "-i", index], capture_output=True)
    left = [x for x in os.listdir(index) if x.startswith((".work.", ".tags."))]
    if r.returncode != 0 or len(left) != 1:
        fail(f"killed: the last update {r.returncode} {r.stderr!r}, left {left}")
    print(f"killed: {opts.rounds} runs killed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=BIN)
    ap.add_argument("--line-mib", type=int, default=128)
    ap.add_argument("--most-times", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=60)
    ap.add_argument("checks", nargs="*", default=["long-line", "race", "killed"])
    opts = ap.parse_args()
    korvex = os.path.abspath(os.path.join(opts.bin, "korvex"))
    checks = {"long-line": long_line, "race": race, "killed": killed}
    with tempfile.TemporaryDirectory(prefix="korvex-slow.") as tmp:
        for name in opts.checks:
            checks[name](korvex, tmp, opts)
            shutil.rmtree(tmp, ignore_errors=True)
            os.makedirs(tmp, exist_ok=True)
    print("slow checks:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
