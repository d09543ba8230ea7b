#!/usr/bin/env bash
# Prints the files of a corpus name (see tools/corpus.sh) or of a directory
# (every file with a suffix of the parser's default language map, in any
# letter case, as the map matches them), one a line. The map is asked of
# kdefs-parser in $KORVEX_BIN (default: build/ of this checkout).
set -euo pipefail
here=$(dirname "$0")
if [ -d "$1" ]; then
  match=()
  while read -r s; do
    match+=(${match[0]+-o} -iname "*.$s")
  done < <("$here/default-suffixes.sh" "${KORVEX_BIN:-$here/../build}")
  [ ${#match[@]} -gt 0 ] || exit 1
  find "$1" -type f \( "${match[@]}" \)
else
  "$here/corpus.sh" "$1"
fi
