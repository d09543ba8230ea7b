#!/usr/bin/env bash
# The --debug trace at doubling sizes: C sources of 1,000 to 8,000 nested
# blocks, each block naming a symbol, traced at its level by
# `kdefs-parser -s --debug`. Each trace line is indented four blanks a level,
# so the trace grows with the square of the nesting; what must stay flat
# from one size to the next is the time per megabyte of trace (one write per
# line, whatever its indent).
#
#   bench/debug_trace.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target kdefs-parser >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/KDEFS"

printf '%8s %10s %12s %12s\n' levels seconds "trace MB" "s per MB"
for n in 1000 2000 4000 8000; do
  python3 - "$n" > "$work/deep.c" <<'PY'
import sys
n = int(sys.argv[1])
print("void f(void) {")
for i in range(n):
    print("{ x%d = y;" % i)
print("}\n" * n, end="")
print("}")
PY
  start=$(date +%s.%N)
  bytes=$(cd "$work" && "$root/build/kdefs-parser" -s --debug deep.c 2>&1 > /dev/null | wc -c)
  end=$(date +%s.%N)
  python3 -c "t = $end - $start; mb = $bytes / 1e6; print('%8d %10.3f %12.1f %12.4f' % ($n, t, mb, t / mb))"
done
