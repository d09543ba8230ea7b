#!/usr/bin/env bash
# Prints the files of a corpus name (see tools/corpus.sh) or of a directory
# (every file with a suffix of the parser's default language map, in any
# letter case, as the map matches them), one a line. The map is the one
# kdefs-parser's help text gives, of the build in $KORVEX_BIN (default:
# build/ of this checkout).
set -euo pipefail
here=$(dirname "$0")
if [ -d "$1" ]; then
  map=$("${KORVEX_BIN:-$here/../build}/kdefs-parser" --help | sed -n "s/^ *Default mapping is '\(.*\)'\.\$/\1/p")
  [ -n "$map" ] || { echo "corpus-files: kdefs-parser gave no default language map" >&2; exit 1; }
  match=()
  IFS=, read -ra entries <<< "$map"
  for entry in "${entries[@]}"; do
    IFS=. read -ra suffixes <<< "${entry#*:}"
    for s in "${suffixes[@]:1}"; do
      match+=(${match[0]+-o} -iname "*.$s")
    done
  done
  find "$1" -type f \( "${match[@]}" \)
else
  "$here/corpus.sh" "$1"
fi
