#!/usr/bin/env python3
"""Times sort against Python's built-in sort of the same lines as bytes, side
by side in one run, and reports the ratios and sort's peak memory.

    tools/deps.sh bench          # hyperfine and GNU time
    bench/sort_bench.py [--sort build/sort] [--size 300000000] [--runs 3]

The input (about 300 MB of mixed source-like lines and tag records) is made
by bench/sort_gen.py, the same bytes for the same size and seed, and kept in
--dir between runs. Targets: whole-line sort at least 3 times faster than the
Python sort; keyed (-k1,1 -k3,3 -k2,2n) at most 2 times the whole-line time;
peak memory under 16 MB. The exit status is 1 when a target is missed."""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = "-k1,1 -k3,3 -k2,2n"
PY_SORT = "import sys; l = sys.stdin.buffer.readlines(); l.sort(); sys.stdout.buffer.writelines(l)"


def generate(path, size):
    if os.path.exists(path):
        return
    print(f"generating {size} bytes into {path} ...", flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "sort_gen.py"), "--size", str(size), path + ".part"],
                   check=True)
    os.rename(path + ".part", path)


def commands(sort, data, tmpdir):
    q = shlex.quote
    env = f"TMPDIR={q(tmpdir)}"
    return {
        "python": f"{q(sys.executable)} -c {q(PY_SORT)} < {q(data)} > /dev/null",
        "whole": f"{env} {q(sort)} < {q(data)} > /dev/null",
        "keyed": f"{env} {q(sort)} {KEYS} < {q(data)} > /dev/null",
    }


def time_with_hyperfine(cmds, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        args = ["hyperfine", "--warmup", "1", "--runs", str(runs), "--export-json", out.name]
        for name, cmd in cmds.items():
            args += ["-n", name, cmd]
        subprocess.run(args, check=True)
        results = json.load(open(out.name))["results"]
    return {r["command"]: r["mean"] for r in results}


def time_side_by_side(cmds, runs):
    # Without hyperfine: the commands take turns, so that load on the
    # machine falls on all of them alike.
    total = dict.fromkeys(cmds, 0.0)
    for _ in range(runs):
        for name, cmd in cmds.items():
            t = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True)
            total[name] += time.perf_counter() - t
    return {name: t / runs for name, t in total.items()}


def peak_kb(cmd):
    # "exec env" keeps the sort in the process that time waits for, with the
    # command's own TMPDIR assignment.
    p = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", "exec env " + cmd], capture_output=True, text=True,
                       check=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.dirname(HERE)
    ap.add_argument("--sort", default=os.path.join(root, "build", "sort"))
    ap.add_argument("--size", type=int, default=300_000_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "korvex-sort-bench"))
    opts = ap.parse_args()
    os.makedirs(opts.dir, exist_ok=True)
    data = os.path.join(opts.dir, f"lines-{opts.size}.txt")
    generate(data, opts.size)
    tmpdir = os.path.join(opts.dir, "tmp")
    os.makedirs(tmpdir, exist_ok=True)

    # The same order as Python's sort of the lines as bytes.
    ours = subprocess.run([opts.sort], stdin=open(data, "rb"), capture_output=True, env={"TMPDIR": tmpdir}).stdout
    theirs = subprocess.run([sys.executable, "-c", PY_SORT], stdin=open(data, "rb"), capture_output=True).stdout
    same = ours == theirs
    del ours, theirs

    cmds = commands(opts.sort, data, tmpdir)
    if shutil.which("hyperfine"):
        means = time_with_hyperfine(cmds, opts.runs)
    else:
        means = time_side_by_side(cmds, opts.runs)
    peaks = {name: peak_kb(cmds[name]) for name in ("whole", "keyed")} if os.path.exists("/usr/bin/time") else {}

    speedup = means["python"] / means["whole"]
    keyed = means["keyed"] / means["whole"]
    print()
    print(f"input: {os.path.getsize(data)} bytes, {opts.runs} runs each")
    for name, mean in means.items():
        print(f"  {name:7s} {mean:8.2f} s")
    print(f"whole-line output identical to Python's sort: {'yes' if same else 'NO'}")
    print(f"python / whole-line: {speedup:.2f} (target >= 3)")
    print(f"keyed / whole-line:  {keyed:.2f} (target <= 2)")
    for name, kb in peaks.items():
        print(f"peak memory {name}: {kb} KB (target < 16384)")
    ok = same and speedup >= 3 and keyed <= 2 and all(kb < 16384 for kb in peaks.values())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
