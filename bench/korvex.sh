#!/usr/bin/env bash
# Times korvex over a large tree: a full index on one core and on every
# core, an update after a one-file change (the ratio to the full index on
# every core), and queries (the median of interleaved rounds). The tree is
# copied first, since the update edits it.
#
#   bench/korvex.sh [TREE|CORPUS] [ROUNDS]   default: the linux-c corpus's tree, 5 rounds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target korvex kdefs-parser sort mkkdefs >/dev/null
korvex=$root/build/korvex

tree=${1:-linux-c}
rounds=${2:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number: '$rounds'" >&2; exit 2; }
if [ ! -d "$tree" ]; then
  # A corpus: the directory that holds all of its files.
  tree=$("$root/tools/corpus.sh" "$tree" | python3 -c 'import os, sys; print(os.path.commonpath(sys.stdin.read().splitlines()))')
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$tree" "$work/tree"
cores=$(nproc)

seconds() { local t0=$EPOCHREALTIME; "$@" >/dev/null; echo "$EPOCHREALTIME - $t0" | bc; }
one=$(seconds "$korvex" index -j 1 --output "$work/one" "$work/tree")
all=$(seconds "$korvex" index -j "$cores" "$work/tree")
same() { if [ -d "$1" ]; then diff -r "$1" "$2" >/dev/null; else cmp -s "$1" "$2"; fi; }
for f in DEFS KDEFS REFS SYMS; do
  same "$work/one/$f" "$work/tree/.korvex/$f" || { echo "$f differs between the runs" >&2; exit 1; }
done
rm -rf "$work/one"
du -sb "$work/tree/.korvex/.current/"* | sed "s|$work/tree/.korvex/.current/||"

# One file changed, its definitions as they were: the usual edit.
file=$(head -c 4096 "$work/tree/.korvex/.current/FILES" | tr '\0' '\n' | sed -n 1p)
echo "/* edited */" >> "$work/tree/$file"
update=$(seconds "$korvex" update --index "$work/tree/.korvex")
"$korvex" index -j "$cores" --output "$work/full" "$work/tree" >/dev/null
for f in DEFS KDEFS REFS SYMS; do
  same "$work/full/$f" "$work/tree/.korvex/$f" || { echo "$f differs between update and index" >&2; exit 1; }
done

echo "index: 1 core $one s, $cores cores $all s (speed-up $(echo "scale=2; $one / $all" | bc))"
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
