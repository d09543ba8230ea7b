#!/usr/bin/env bash
# Prints the MD5 of every file of a korvex index made by the given korvex,
# so that two builds can be compared byte for byte (diff the listings):
# the set's files as tools/set-digest.sh lists them, then the summary line
# with its times and size masked.
#
#   tools/index-digest.sh KORVEX TREE [INDEX OPTIONS ...]
# The index goes to a temporary directory, removed afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvex=$1 tree=$2; shift 2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$korvex" index --output "$out/index" "$@" "$tree" > "$out/summary"
"$here/set-digest.sh" "$korvex" "$out/index"
sed 's/ in [0-9.]* s:/ in N s:/; s/; [0-9.]* [KMGT]*i*B in .*/;/' "$out/summary"
