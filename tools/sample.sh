#!/usr/bin/env bash
# Builds the programs and tags the bundled sample tree with tools/tag-tree.sh:
# definitions, then a KDEFS made from them, then references and symbols, on
# all cores. The sorted records go to build/sample/{DEFS,REFS,SYMS}; DEFS is
# also shown.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kdefs-parser sort mkkdefs

out=build/sample
KORVEX_BIN=build tools/tag-tree.sh sample "$out"

cat "$out/DEFS"
echo "--- $(wc -l < "$out/DEFS") definitions, $(wc -l < "$out/REFS") references," \
     "$(wc -l < "$out/SYMS") symbols in $out/{DEFS,REFS,SYMS}"
