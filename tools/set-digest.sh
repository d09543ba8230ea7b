#!/usr/bin/env bash
# Prints the MD5 of every file of the live set of a korvex index, so that
# two indexes can be compared byte for byte (diff the listings): each
# sorted output as `korvex cat` gives it and as it is stored, with its
# chunk list; the line store and its table, KDEFS, and the manifest but for
# STATS's first line (when the index was started), HOME (where the index
# was made) and FORMAT. A file the index does not have prints "none".
#
#   tools/set-digest.sh KORVEX INDEX
set -euo pipefail
korvex=$1 index=$2
set=$index/.current
[ -d "$set" ] || { echo "set-digest: no index in '$index'" >&2; exit 1; }
md5() { md5sum | cut -c1-32; }
for f in DEFS REFS SYMS; do
  if [ -e "$set/$f" ]; then
    lines=$("$korvex" cat --index "$index" "$f" | md5)
    stored=$(md5 < "$set/$f")
    list=none
    [ -e "$set/$f.list" ] && list=$(md5 < "$set/$f.list")
    echo "$f $lines stored $stored list $list"
  else
    echo "$f none"
  fi
done
for f in LINES LINES.index KDEFS FILES OPTIONS ROOT COUNTS; do
  if [ -e "$set/$f" ]; then
    echo "$f $(md5 < "$set/$f")"
  else
    echo "$f none"
  fi
done
if [ -e "$set/STATS" ]; then
  echo "STATS $(tail -n +2 "$set/STATS" | md5)"
else
  echo "STATS none"
fi
