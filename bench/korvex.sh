#!/usr/bin/env bash
# Times korvex over a large tree: a full index on one core (pinned to it)
# and on every core, in interleaved rounds (each round runs both, in turns
# of order), with the medians of wall and processor time, the speed-up and
# the phases (KORVEX_TIMING); then an update after a one-file change (the
# ratio to the full index on every core) and queries (the median of
# interleaved rounds). The tree is copied first, since the update edits it.
#
#   bench/korvex.sh [TREE|CORPUS] [ROUNDS] [INDEX_ROUNDS]
#   default: the linux-c corpus's tree, 5 query rounds, 3 index rounds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target korvex kdefs-parser sort mkkdefs >/dev/null
korvex=$root/build/korvex

tree=${1:-linux-c}
rounds=${2:-5}
index_rounds=${3:-3}
for n in "$rounds" "$index_rounds"; do
  [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number: '$n'" >&2; exit 2; }
done
if [ ! -d "$tree" ]; then
  # A corpus: the directory that holds all of its files.
  tree=$("$root/tools/corpus.sh" "$tree" | python3 -c 'import os, sys; print(os.path.commonpath(sys.stdin.read().splitlines()))')
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$tree" "$work/tree"
cores=$(nproc)

# The full index: one core (taskset) and every core, interleaved.
python3 - "$korvex" "$work" "$cores" "$index_rounds" <<'PY'
import os, re, statistics, subprocess, sys, time
korvex, work, cores, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
tree = os.path.join(work, "tree")
runs = {"one": ["taskset", "-c", "0", korvex, "index", "-j", "1", "--output", os.path.join(work, "one"), tree],
        "all": [korvex, "index", "-j", str(cores), tree]}
phase = re.compile(r"korvex: time: (.{15}) +([\d.]+) s to +([\d.]+) s, processor +([\d.]+) s")
wall = {k: [] for k in runs}
cpu = {k: [] for k in runs}
phases = {k: {} for k in runs}
loads = [os.getloadavg()[0]]
for r in range(rounds):
    for k in (list(runs) if r % 2 == 0 else list(reversed(list(runs)))):
        t = time.perf_counter()
        p = subprocess.Popen(runs[k], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             env={**os.environ, "KORVEX_TIMING": "1"})
        err = p.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(p.pid, 0)
        wall[k].append(time.perf_counter() - t)
        cpu[k].append(usage.ru_utime + usage.ru_stime)
        if status != 0:
            sys.exit(f"korvex index failed: {err}")
        for m in phase.finditer(err):
            phases[k].setdefault(m.group(1).strip(), []).append(
                (float(m.group(2)), float(m.group(3)), float(m.group(4))))
    loads.append(os.getloadavg()[0])
for name in ("DEFS", "KDEFS", "REFS", "SYMS"):
    a, b = os.path.join(work, "one", name), os.path.join(tree, ".korvex", name)
    same = subprocess.run(["diff", "-r", a, b] if os.path.isdir(a) else ["cmp", "-s", a, b],
                          stdout=subprocess.DEVNULL).returncode == 0
    if not same:
        sys.exit(f"{name} differs between the runs")
subprocess.run(["rm", "-rf", os.path.join(work, "one")])
med = statistics.median
print(f"index ({rounds} rounds, load average {min(loads):.1f} to {max(loads):.1f} on {cores} cores):")
for k, label in (("one", "1 core"), ("all", f"{cores} cores")):
    print(f"  {label:9} wall {med(wall[k]):6.1f} s (min {min(wall[k]):.1f}), processor {med(cpu[k]):6.1f} s")
print(f"  speed-up  {med(wall['one']) / med(wall['all']):.2f} (medians of wall time); "
      f"{med(cpu['all']) / med(wall['all']):.2f} cores busy on average")
for k, label in (("all", f"{cores} cores"), ("one", "1 core")):
    print(f"  phases on {label} (medians: from, to, processor):")
    for name, spans in sorted(phases[k].items(), key=lambda kv: (kv[0] == "all", med(s[0] for s in kv[1]))):
        print(f"    {name:14} {med(s[0] for s in spans):6.1f} s to {med(s[1] for s in spans):6.1f} s, "
              f"processor {med(s[2] for s in spans):6.1f} s")
with open(os.path.join(work, "all-wall"), "w") as f:
    f.write(str(med(wall["all"])))
PY
all=$(cat "$work/all-wall")
du -sb "$work/tree/.korvex/.current/"* | sed "s|$work/tree/.korvex/.current/||"

seconds() { local t0=$EPOCHREALTIME; "$@" >/dev/null; echo "$EPOCHREALTIME - $t0" | bc; }
same() { if [ -d "$1" ]; then diff -r "$1" "$2" >/dev/null; else cmp -s "$1" "$2"; fi; }
# One file changed, its definitions as they were: the usual edit.
file=$(head -c 4096 "$work/tree/.korvex/.current/FILES" | tr '\0' '\n' | sed -n 1p)
echo "/* edited */" >> "$work/tree/$file"
update=$(seconds "$korvex" update --index "$work/tree/.korvex")
"$korvex" index -j "$cores" --output "$work/full" "$work/tree" >/dev/null
for f in DEFS KDEFS REFS SYMS; do
  same "$work/full/$f" "$work/tree/.korvex/$f" || { echo "$f differs between update and index" >&2; exit 1; }
done
rm -rf "$work/full"

echo "update after a one-file change: $update s ($(echo "scale=1; $all / $update" | bc) times faster than index)"
python3 - "$korvex" "$work/tree/.korvex" "$rounds" <<'PY'
import statistics, subprocess, sys, time
korvex, index, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
queries = [["def", "kmalloc"], ["ref", "kmalloc"], ["sym", "size"], ["ref", "--prefix", "spin_lock"]]
times = {i: [] for i in range(len(queries))}
for _ in range(rounds):
    for i, q in enumerate(queries):
        t = time.perf_counter()
        r = subprocess.run([korvex, q[0], "--index", index, *q[1:]], stdout=subprocess.PIPE)
        times[i].append(time.perf_counter() - t)
for i, q in enumerate(queries):
    lines = subprocess.run([korvex, q[0], "--index", index, *q[1:]], stdout=subprocess.PIPE).stdout.count(b"\n")
    print("korvex %-28s %6d lines  median %.1f ms" % (" ".join(q), lines, statistics.median(times[i]) * 1000))
PY
