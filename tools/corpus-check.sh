#!/usr/bin/env bash
# Runs kdefs-parser, built with AddressSanitizer and UndefinedBehaviorSanitizer,
# over real corpora in every mode: definitions (with -w, and with -d -t),
# references and symbols (also with -d -t) against a KDEFS made from the
# corpus's definitions, and the --debug trace (tools/corpus-modes.sh). Fails
# on any sanitizer report or any exit status but 0.
#
#   tools/corpus-check.sh [CORPUS|TREE ...]   default: include
# A CORPUS is a name that tools/corpus.sh knows (include, boost, jdk,
# wordpress, linux-asm, linux-c); a TREE is a directory, of which every file
# with a suffix of the default language map is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/deps.sh" build
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)" --target kdefs-parser mkkdefs >/dev/null

. "$root/tools/corpus-modes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
[ $# -gt 0 ] || set -- include
for corpus in "$@"; do
  "$root/tools/corpus-files.sh" "$corpus" > "$work/files"
  echo "== $corpus: $(wc -l < "$work/files") files"
  for_each_mode run "$root/build-asan" "$work"
done
exit $failed
