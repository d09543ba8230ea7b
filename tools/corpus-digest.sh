#!/usr/bin/env bash
# Prints one line per corpus and mode: the MD5 of standard output, of
# standard error and the exit statuses of kdefs-parser over the corpus, so
# that two builds can be compared byte for byte without keeping gigabytes of
# records (diff the two listings).
#
#   tools/corpus-digest.sh BINDIR [CORPUS|TREE ...]   default: include
# BINDIR holds kdefs-parser and mkkdefs. The modes are those of
# tools/corpus-modes.sh; KDEFS is made from the definitions of the build
# given, and the files go 500 to a process, so that any two builds split the
# list alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd); shift
. "$root/tools/corpus-modes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -gt 0 ] || set -- include

run() {
  local name=$1; shift
  local keep=/dev/null status
  case $name in definitions|definitions-x) keep=$work/$name.out ;; esac
  set +e
  xargs -d '\n' -n 500 -a "$work/files" "$bin/kdefs-parser" "$@" 2> "$work/err" | tee "$keep" | md5sum > "$work/sum"
  status=${PIPESTATUS[0]}
  set -e
  echo "$corpus $name out $(cut -c1-32 "$work/sum") err $(md5sum < "$work/err" | cut -c1-32) status $status"
}

for corpus in "$@"; do
  "$root/tools/corpus-files.sh" "$corpus" > "$work/files"
  for_each_mode run "$bin" "$work"
done
