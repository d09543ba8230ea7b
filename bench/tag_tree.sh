#!/usr/bin/env bash
# Times tools/tag-tree.sh over a large tree on one core (-j 1) and on every
# core, and prints the speed-up. The outputs of the two runs are compared.
#
#   bench/tag_tree.sh [TREE|CORPUS]   default: /usr/include; a directory, or a
#                                     corpus name of tools/corpus.sh (its tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kdefs-parser sort mkkdefs >/dev/null

tree=${1:-/usr/include}
if [ ! -d "$tree" ]; then
  # A corpus: the directory that holds all of its files.
  tree=$("$root/tools/corpus.sh" "$tree" | python3 -c 'import os, sys; print(os.path.commonpath(sys.stdin.read().splitlines()))')
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
export KORVEX_BIN=$root/build

hyperfine --runs 3 --export-json "$work/times.json" \
  -n "1 core" "$root/tools/tag-tree.sh -j 1 '$tree' '$work/one'" \
  -n "$cores cores" "$root/tools/tag-tree.sh -j $cores '$tree' '$work/all'"

count() { "$root/build/korvex" cat --index "$work/$1" "$2" | wc -l; }
for f in DEFS REFS SYMS; do
  cmp -s <("$root/build/korvex" cat --index "$work/one" $f) <("$root/build/korvex" cat --index "$work/all" $f) ||
    { echo "$f differs between the runs" >&2; exit 1; }
done
echo "$tree: $(count all DEFS) definitions, $(count all REFS) references, $(count all SYMS) symbols"
python3 - "$work/times.json" "$cores" <<'PY'
import json, sys
t = [r["mean"] for r in json.load(open(sys.argv[1]))["results"]]
print("1 core %.2f s, %s cores %.2f s: speed-up %.2f" % (t[0], sys.argv[2], t[1], t[0] / t[1]))
PY
