#!/usr/bin/env bash
# Prints the MD5 of every file of a korvex index made by the given korvex,
# so that two builds can be compared byte for byte (diff the listings):
# each sorted file whole and its chunk list, KDEFS, and the manifest but
# for STATS's first line (when the index was started) and FORMAT.
#
#   tools/index-digest.sh KORVEX TREE [INDEX OPTIONS ...]
# The index goes to a temporary directory, removed afterwards.
set -euo pipefail
korvex=$1 tree=$2; shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$korvex" index --output "$out/index" "$@" "$tree" > "$out/summary"
set=$out/index/.current
for f in DEFS REFS SYMS; do
  [ -d "$set/$f" ] || { echo "$f none"; continue; }
  echo "$f $(cat "$set/$f"/0* | md5sum | cut -c1-32) chunks $(md5sum < "$set/$f/.chunks" | cut -c1-32)"
done
for f in KDEFS FILES OPTIONS ROOT COUNTS; do
  [ -e "$set/$f" ] && echo "$f $(md5sum < "$set/$f" | cut -c1-32)" || echo "$f none"
done
echo "STATS $(tail -n +2 "$set/STATS" | md5sum | cut -c1-32)"
sed 's/ in [0-9.]* s:/ in N s:/; s/; [0-9.]* [KMGT]*i*B in .*/;/' "$out/summary"
