#!/usr/bin/env bash
# Compares two builds of kdefs-parser over one corpus: processor time (user
# plus system) of each mode, timed in ROUNDS rounds (default 5) that run the
# two builds in turn, order alternating, and the median ratio NEW/OLD.
#
#   bench/parser_ab.sh OLD_BINDIR NEW_BINDIR [CORPUS|TREE]   default: include
# Each BINDIR holds kdefs-parser; KDEFS is made once, from OLD's definitions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/tools/corpus-files.sh" "${3:-include}" > "$work/files"
xargs -d '\n' -a "$work/files" "$old/kdefs-parser" | cut -d' ' -f1 | "$old/mkkdefs" "$work/KDEFS"
export KDEFSDBPATH=$work

# cpu BIN FLAGS...: seconds of processor time of one run over the corpus.
cpu() {
  local bin=$1; shift
  /usr/bin/time -f '%U %S' -o "$work/time" xargs -d '\n' -a "$work/files" "$bin/kdefs-parser" "$@" > /dev/null
  awk '{ print $1 + $2 }' "$work/time"
}

echo "$(wc -l < "$work/files") files, $rounds rounds; processor seconds (median), NEW/OLD (median, range)"
for mode in "" -r -s; do
  ratios=() olds=() news=()
  for ((i = 0; i < rounds; i++)); do
    if ((i % 2 == 0)); then o=$(cpu "$old" $mode); n=$(cpu "$new" $mode)
    else n=$(cpu "$new" $mode); o=$(cpu "$old" $mode); fi
    olds+=("$o") news+=("$n") ratios+=("$(awk -v a="$n" -v b="$o" 'BEGIN { printf "%.3f", a / b }')")
  done
  python3 - "${mode:-definitions}" "${olds[*]}" "${news[*]}" "${ratios[*]}" <<'PY'
import statistics, sys
mode, olds, news, ratios = sys.argv[1], *(list(map(float, a.split())) for a in sys.argv[2:])
print("%-12s old %6.2f s  new %6.2f s  ratio %.3f (%.3f-%.3f)" % (
    mode, statistics.median(olds), statistics.median(news), statistics.median(ratios), min(ratios), max(ratios)))
PY
done
