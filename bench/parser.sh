#!/usr/bin/env bash
# Times kdefs-parser side by side with `wc -l` over the same files, in one
# run, and prints the ratios against their targets:
#   definition mode  <= 2.5 x wc -l
#   -r (references)  <= 1.5 x definition mode   (KDEFS made from the definitions
#                                                sorted by name, as tools/tag-tree.sh
#                                                and the indexer make it)
# -s is timed too, for information. ROUNDS (default 3) sets how many rounds
# of timings the ratios are the medians of. BASELINE=PATH (another build's
# kdefs-parser, e.g. of an earlier commit) is timed in the same rounds in
# every mode, -r and -s over the same KDEFS, and the ratios of this build to
# it printed.
#
#   bench/parser.sh [CORPUS|TREE]   default: include (every .h under
#                                   /usr/include); a corpus name of
#                                   tools/corpus.sh or a directory
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" bench
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kdefs-parser mkkdefs sort >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/corpus-files.sh" "${1:-include}" > "$work/files"
kp=$root/build/kdefs-parser
each="xargs -d '\n' -a $work/files"
eval "$each $kp" | "$root/build/sort" -k1,1 | cut -d' ' -f1 | "$root/build/mkkdefs" "$work/KDEFS"
echo "$(wc -l < "$work/files") files, $(eval "$each cat" | wc -c) bytes," \
     "$(eval "$each $kp" | wc -l) definitions"

# The machine's speed drifts while hyperfine runs one command's runs after
# another's, so the set is timed in several rounds, in turn forwards and
# backwards, and each ratio is the median of the rounds' ratios.
rounds=${ROUNDS:-3}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "parser.sh: ROUNDS must be a positive number: '$rounds'" >&2; exit 2; }
cmds=("wc -l" "$each wc -l"
      "definitions" "$each $kp"
      "references" "KDEFSDBPATH=$work $each $kp -r"
      "symbols" "KDEFSDBPATH=$work $each $kp -s")
if [[ -n ${BASELINE:-} ]]; then
  [[ -x $BASELINE ]] || { echo "parser.sh: BASELINE is no program: '$BASELINE'" >&2; exit 2; }
  cmds+=("baseline definitions" "$each $BASELINE"
         "baseline references" "KDEFSDBPATH=$work $each $BASELINE -r"
         "baseline symbols" "KDEFSDBPATH=$work $each $BASELINE -s")
fi
for ((r = 1; r <= rounds; r++)); do
  args=()
  for ((i = 0; i < ${#cmds[@]}; i += 2)); do
    if ((r % 2)); then args+=(-n "${cmds[i]}" "${cmds[i + 1]}")
    else args=(-n "${cmds[i]}" "${cmds[i + 1]}" "${args[@]}"); fi
  done
  hyperfine --warmup 1 --runs 5 --export-json "$work/times.$r.json" "${args[@]}"
done

python3 - "$work"/times.*.json <<'PY'
import json, statistics, sys
rounds = [{r["command"]: r["mean"] for r in json.load(open(f))["results"]} for f in sys.argv[1:]]
rows = [("definitions / wc -l", "definitions", "wc -l", 2.5),
        ("references / definitions", "references", "definitions", 1.5),
        ("symbols / definitions", "symbols", "definitions", None),
        ("definitions / baseline", "definitions", "baseline definitions", None),
        ("references / baseline", "references", "baseline references", None),
        ("symbols / baseline", "symbols", "baseline symbols", None)]
print("median of %d rounds (range)" % len(rounds))
for name, num, den, target in rows:
    if den not in rounds[0]:
        continue
    ratios = [t[num] / t[den] for t in rounds]
    ratio = statistics.median(ratios)
    verdict = "" if target is None else ("  target <= %.1f: %s" % (target, "met" if ratio <= target else "MISSED"))
    print("%-26s %5.2f (%.2f-%.2f)%s" % (name, ratio, min(ratios), max(ratios), verdict))
PY
