#!/usr/bin/env bash
# Runs kdefs-parser, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# over a real corpus in every mode: definitions (also with -d -t), references
# and symbols against a KDEFS made from the definitions. Fails on any
# sanitizer report or any exit status but 0.
#
#   tools/corpus-check.sh [TREE ...]   every .h under /usr/include, plus the
#                                      .c, .h and .y files of each TREE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" build
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)" --target kdefs-parser mkkdefs >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find /usr/include -type f -name '*.h' > "$work/files"
for tree in "$@"; do
  find "$tree" -type f \( -name '*.c' -o -name '*.h' -o -name '*.y' \) >> "$work/files"
done
kp=$root/build-asan/kdefs-parser
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
run() {
  local name=$1; shift
  local status=0
  xargs -d '\n' -a "$work/files" "$kp" "$@" > "$work/$name.out" 2> "$work/$name.err" || status=$?
  if [ "$status" -ne 0 ] || grep -qE 'Sanitizer|runtime error' "$work/$name.err"; then
    echo "FAIL $name (status $status)"; head -40 "$work/$name.err"; failed=1
  else
    echo "ok   $name: $(wc -l < "$work/$name.out") records"
  fi
}
echo "$(wc -l < "$work/files") files"
run definitions -w
run definitions-dt -d -t
cut -d' ' -f1 "$work/definitions.out" | "$root/build-asan/mkkdefs" "$work/KDEFS"
export KDEFSDBPATH=$work
run references -r
run references-d -r -d -t
run symbols -s
run symbols-d -s -d -t
exit $failed
