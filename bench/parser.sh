#!/usr/bin/env bash
# Times kdefs-parser side by side with `wc -l` over the same files, in one
# run, and prints the ratios against their targets:
#   definition mode  <= 2.5 x wc -l
#   -r (references)  <= 1.5 x definition mode   (KDEFS made from the definitions)
# -s is timed too, for information.
#
#   bench/parser.sh [CORPUS|TREE]   default: include (every .h under
#                                   /usr/include); a corpus name of
#                                   tools/corpus.sh or a directory
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kdefs-parser mkkdefs >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/corpus-files.sh" "${1:-include}" > "$work/files"
kp=$root/build/kdefs-parser
each="xargs -d '\n' -a $work/files"
eval "$each $kp" | cut -d' ' -f1 | "$root/build/mkkdefs" "$work/KDEFS"
echo "$(wc -l < "$work/files") files, $(eval "$each cat" | wc -c) bytes," \
     "$(eval "$each $kp" | wc -l) definitions"

hyperfine --warmup 2 --min-runs 10 --export-json "$work/times.json" \
  -n "wc -l" "$each wc -l" \
  -n "definitions" "$each $kp" \
  -n "references" "KDEFSDBPATH=$work $each $kp -r" \
  -n "symbols" "KDEFSDBPATH=$work $each $kp -s"

python3 - "$work/times.json" <<'PY'
import json, sys
t = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
rows = [("definitions / wc -l", t["definitions"] / t["wc -l"], 2.5),
        ("references / definitions", t["references"] / t["definitions"], 1.5),
        ("symbols / definitions", t["symbols"] / t["definitions"], None)]
for name, ratio, target in rows:
    verdict = "" if target is None else ("  target <= %.1f: %s" % (target, "met" if ratio <= target else "MISSED"))
    print("%-26s %5.2f%s" % (name, ratio, verdict))
PY
