#!/usr/bin/env bash
# Prints the suffixes of kdefs-parser's default language map, one a line
# without its ".", as the program's help text gives the map:
#
#   tools/default-suffixes.sh BINDIR      BINDIR holds kdefs-parser
set -euo pipefail
map=$("$1/kdefs-parser" --help | sed -n "s/^ *Default mapping is '\(.*\)'\.\$/\1/p")
[ -n "$map" ] || { echo "default-suffixes: no default language map from '$1/kdefs-parser'" >&2; exit 1; }
IFS=, read -ra entries <<< "$map"
for entry in "${entries[@]}"; do
  IFS=. read -ra suffixes <<< "${entry#*:}"
  printf '%s\n' "${suffixes[@]:1}"
done
