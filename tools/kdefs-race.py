#!/usr/bin/env python3
"""Slow check, not part of the test command: kdefs-parser -r and -s while
another thread changes KDEFS under it: replacing it by rename (mv), in turn
with a database and with a damaged copy of it (the same meta page, random
pages), or overwriting 512-byte pieces of it in place with another
database's bytes and with random bytes.
Every run must end with status 0, or 1 and "'KDEFS' not found." (a file
caught half written), never a crash or any other message.

  tools/kdefs-race.py [--runs N] [--bin DIR]   (default: 300 runs a mode, build/)
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import threading

MESSAGES = {b"", b"kdefs-parser: 'KDEFS' not found.\n"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=300)
    ap.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    opts = ap.parse_args()
    kp, mk = os.path.join(opts.bin, "kdefs-parser"), os.path.join(opts.bin, "mkkdefs")
    rng = random.Random(1)
    bad = 0
    with tempfile.TemporaryDirectory(prefix="kdefs-race.") as tmp:
        # Two databases of different shapes: small pages and many levels,
        # and large pages; the source asks about names of both.
        a_names = [f"a{i:05d}" for i in range(6000)]
        b_names = [f"b{i:05d}" for i in range(6000)]
        for name, names, flags in (("A", a_names, ["-p", "512"]), ("B", b_names, [])):
            subprocess.run([mk, *flags, os.path.join(tmp, name)], input="".join(n + "\n" for n in names).encode(),
                           check=True)
        versions = [open(os.path.join(tmp, n), "rb").read() for n in ("A", "B")]
        damaged = versions[0][:512] + rng.randbytes(len(versions[0]) - 512)
        asked = rng.sample(a_names, 2000) + rng.sample(b_names, 2000)
        with open(os.path.join(tmp, "x.c"), "w") as f:
            f.write("void f(void)\n{\n" + "".join(f"\t{n}();\n" for n in asked) + "}\n")
        kdefs = os.path.join(tmp, "KDEFS")

        def replace(stop):
            i = 0
            while not stop.is_set():
                part = kdefs + ".new"
                with open(part, "wb") as f:
                    f.write(damaged if i % 2 else versions[0])
                os.rename(part, kdefs)
                i += 1

        def overwrite(stop):
            while not stop.is_set():
                with open(kdefs, "wb") as f:
                    f.write(versions[0])
                src = versions[1] if rng.random() < 0.5 else damaged
                with open(kdefs, "r+b") as f:
                    for _ in range(200):
                        if stop.is_set():
                            break
                        at = rng.randrange(0, len(versions[0]) // 512) * 512
                        f.seek(at)
                        f.write(src[at % len(src):at % len(src) + 512])
                        f.flush()

        for label, changer in (("mv", replace), ("overwrite", overwrite)):
            with open(kdefs, "wb") as f:
                f.write(versions[0])
            stop = threading.Event()
            t = threading.Thread(target=changer, args=(stop,))
            t.start()
            crashes = 0
            try:
                for run in range(opts.runs):
                    mode = "-r" if run % 2 == 0 else "-s"
                    p = subprocess.run([kp, mode, "x.c"], cwd=tmp, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, timeout=60)
                    if p.returncode not in (0, 1) or p.stderr not in MESSAGES or (p.returncode == 1) != bool(p.stderr):
                        crashes += 1
                        print(f"{label} run {run} {mode}: status {p.returncode}, {p.stderr[-200:]!r}")
            finally:
                stop.set()
                t.join()
            print(f"{label}: {crashes} of {opts.runs} runs failed")
            bad += crashes
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
