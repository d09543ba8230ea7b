#!/usr/bin/env python3
"""Times sort against Python's built-in sort of the same lines as bytes, side
by side in one run, over two inputs, and reports the ratios, the bytes sort
writes to temporary files and its peak memory.

    tools/deps.sh bench          # GNU time and perf
    bench/sort_bench.py [--sort build/sort] [--size 300000000] [--runs 3]
    bench/sort_bench.py --baseline OTHER/sort [--runs 5]   # two builds compared

The inputs, kept in --dir between runs:
  lines  about --size bytes of mixed source-like lines and tag records, made
         by bench/sort_gen.py (the same bytes for the same size and seed);
  tags   the reference records of a real tree (build/kdefs-parser -r over a
         corpus of tools/corpus.sh, by default linux-c, every .c and .h of
         the Linux sources; or over every .h under a directory given as
         --tree), against a KDEFS of the tree's definitions, repeated to about
         --size bytes when they are fewer.
Targets, on both inputs: whole-line sort at least 8 times faster than the
Python sort; peak memory under 16 MB; over the tag records, keyed
(-k1,1 -k3,3 -k2,2n) at most 1.5 times the whole-line time. The exit status
is 1 when a target is missed.

With --baseline, another build of sort is timed against --sort instead (the
two take turns, whole-line and keyed, over both inputs) and the ratios of
their median times are reported; nothing else is measured."""
import argparse
import os
import re
import resource
import shlex
import statistics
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


def source_files(tree):
    """Every .h under a directory, or the files of a corpus of
    tools/corpus.sh (linux-c: every .c and .h of the Linux sources)."""
    if not os.path.isdir(tree):
        out = subprocess.run([os.path.join(HERE, "..", "tools", "corpus-files.sh"), tree], capture_output=True,
                             check=True).stdout
        return sorted(out.decode("utf-8", "surrogateescape").splitlines())
    headers = []
    for root, _, files in os.walk(tree):
        headers += [os.path.join(root, f) for f in sorted(files) if f.endswith(".h")]
    return sorted(headers)


def generate_tags(path, size, parser, mkkdefs, tree):
    """Reference records of a tree's sources, repeated to about size bytes."""
    if os.path.exists(path):
        return
    print(f"making tag records of {tree} into {path} ...", flush=True)
    work = os.path.dirname(path)
    listing = "".join(f + "\n" for f in source_files(tree)).encode("utf-8", "surrogateescape")

    def over_headers(args):
        p = subprocess.run(["xargs", "-d", "\\n", parser] + args, input=listing, capture_output=True, cwd=work)
        return p.stdout

    names = sorted({line.split(b" ", 1)[0] for line in over_headers([]).splitlines() if line.strip()})
    subprocess.run([mkkdefs, os.path.join(work, "KDEFS")], input=b"".join(n + b"\n" for n in names), check=True)
    refs = over_headers(["-r"])
    with open(path + ".part", "wb") as out:
        for _ in range(max(1, round(size / max(1, len(refs))))):
            out.write(refs)
    os.rename(path + ".part", path)


def temp_bytes(sort, args, data, tmpdir):
    """Bytes the sort writes other than its output: what goes to temporary
    files. Read from the finished process's I/O account before it is
    reaped."""
    with open(data, "rb") as stdin, open(os.devnull, "wb") as devnull:
        p = subprocess.Popen([sort] + args, stdin=stdin, stdout=devnull, env={"TMPDIR": tmpdir})
        os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
        with open(f"/proc/{p.pid}/io") as f:
            wchar = int(re.search(r"wchar: (\d+)", f.read()).group(1))
        p.wait()
    return wchar - os.path.getsize(data)


def commands(sort, data, tmpdir):
    q = shlex.quote
    env = f"TMPDIR={q(tmpdir)}"
    return {
        "python": f"{q(sys.executable)} -c {q(PY_SORT)} < {q(data)} > /dev/null",
        "whole": f"{env} {q(sort)} < {q(data)} > /dev/null",
        "keyed": f"{env} {q(sort)} {KEYS} < {q(data)} > /dev/null",
    }


def time_side_by_side(cmds, runs):
    """The commands take turns, a round unmeasured first, so that changing
    load on the machine falls on all of them alike. Per command: the median
    wall time and the median processor time (user and system, children
    included) over the runs."""
    wall = {name: [] for name in cmds}
    cpu = {name: [] for name in cmds}
    for r in range(runs + 1):
        for name, cmd in cmds.items():
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t = time.perf_counter()
            subprocess.run(cmd, shell=True, check=True)
            elapsed = time.perf_counter() - t
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if r > 0:
                wall[name].append(elapsed)
                cpu[name].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return ({name: statistics.median(v) for name, v in wall.items()},
            {name: statistics.median(v) for name, v in cpu.items()})


def peak_kb(cmd):
    # "exec env" keeps the sort in the process that time waits for, with the
    # command's own TMPDIR assignment.
    p = subprocess.run(["/usr/bin/time", "-v", "sh", "-c", "exec env " + cmd], capture_output=True, text=True,
                       check=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))


def bench(label, data, opts, tmpdir):
    # The same order as Python's sort of the lines as bytes.
    ours = subprocess.run([opts.sort], stdin=open(data, "rb"), capture_output=True, env={"TMPDIR": tmpdir}).stdout
    theirs = subprocess.run([sys.executable, "-c", PY_SORT], stdin=open(data, "rb"), capture_output=True).stdout
    same = ours == theirs
    del ours, theirs

    cmds = commands(opts.sort, data, tmpdir)
    means, cpus = time_side_by_side(cmds, opts.runs)
    peaks = {name: peak_kb(cmds[name]) for name in ("whole", "keyed")} if os.path.exists("/usr/bin/time") else {}
    written = {"whole": temp_bytes(opts.sort, [], data, tmpdir),
               "keyed": temp_bytes(opts.sort, KEYS.split(), data, tmpdir)}

    speedup = means["python"] / means["whole"]
    keyed = means["keyed"] / means["whole"]
    size = os.path.getsize(data)
    print()
    print(f"{label}: {size} bytes, {opts.runs} runs each, load average {os.getloadavg()[0]:.1f}")
    print("  (medians)  wall       processor")
    for name, mean in means.items():
        print(f"  {name:7s} {mean:8.2f} s {cpus[name]:8.2f} s")
    print(f"  whole-line output identical to Python's sort: {'yes' if same else 'NO'}")
    print(f"  python / whole-line: {speedup:.2f} (target >= 8), processor time {cpus['python'] / cpus['whole']:.2f}")
    print(f"  keyed / whole-line:  {keyed:.2f}" + (" (target <= 1.5)" if label == "tags" else "")
          + f", processor time {cpus['keyed'] / cpus['whole']:.2f}")
    for name, n in written.items():
        print(f"  temporary bytes {name}: {n} ({n / size:.2f} times the input)")
    for name, kb in peaks.items():
        print(f"  peak memory {name}: {kb} KB (target < 16384)")
    ok = same and speedup >= 8 and all(kb < 16384 for kb in peaks.values())
    return ok and (label != "tags" or keyed <= 1.5)


def compare_builds(label, data, opts, tmpdir):
    """--sort against --baseline, in interleaved rounds: the median wall and
    processor times of each and their ratio (above 1: --sort is slower)."""
    cmds = {}
    for build, sort in (("base", opts.baseline), ("new", opts.sort)):
        for name, cmd in commands(sort, data, tmpdir).items():
            if name != "python":
                cmds[f"{name}/{build}"] = cmd
    walls, cpus = time_side_by_side(cmds, opts.runs)
    print()
    print(f"{label}: {os.path.getsize(data)} bytes, {opts.runs} rounds, load average {os.getloadavg()[0]:.1f}")
    print("  (medians)        wall       processor")
    for name in cmds:
        print(f"  {name:14s} {walls[name]:8.2f} s {cpus[name]:8.2f} s")
    for name in ("whole", "keyed"):
        print(f"  {name} new / base: wall {walls[name + '/new'] / walls[name + '/base']:.3f}, "
              f"processor {cpus[name + '/new'] / cpus[name + '/base']:.3f}")
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.dirname(HERE)
    ap.add_argument("--sort", default=os.path.join(root, "build", "sort"))
    ap.add_argument("--parser", default=os.path.join(root, "build", "kdefs-parser"))
    ap.add_argument("--mkkdefs", default=os.path.join(root, "build", "mkkdefs"))
    ap.add_argument("--tree", default="linux-c")
    ap.add_argument("--size", type=int, default=300_000_000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", choices=("lines", "tags"))
    ap.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "korvex-sort-bench"))
    ap.add_argument("--baseline", help="another build of sort, to compare --sort with")
    opts = ap.parse_args()
    opts.sort = os.path.abspath(opts.sort)
    run = bench
    if opts.baseline:
        opts.baseline = os.path.abspath(opts.baseline)
        run = compare_builds
    os.makedirs(opts.dir, exist_ok=True)
    tmpdir = os.path.join(opts.dir, "tmp")
    os.makedirs(tmpdir, exist_ok=True)
    ok = True
    if opts.only in (None, "lines"):
        data = os.path.join(opts.dir, f"lines-{opts.size}.txt")
        generate(data, opts.size)
        ok &= run("lines", data, opts, tmpdir)
    if opts.only in (None, "tags"):
        tree = os.path.abspath(opts.tree) if os.path.isdir(opts.tree) else opts.tree
        tree = tree.strip("/").replace("/", "-")
        data = os.path.join(opts.dir, f"tags-{tree}-{opts.size}.txt")
        generate_tags(data, opts.size, os.path.abspath(opts.parser), os.path.abspath(opts.mkkdefs), opts.tree)
        ok &= run("tags", data, opts, tmpdir)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
