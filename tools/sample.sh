#!/usr/bin/env bash
# Builds the programs and runs the main job over the bundled sample tree:
# definitions, then a KDEFS made from them, then references and symbols.
# The sorted records go to build/sample/{DEFS,REFS,SYMS}; DEFS is also shown.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kdefs-parser sort mkkdefs

out=build/sample
mkdir -p "$out"
cd sample
mapfile -t files < <(find . -type f \( -name '*.[chy]' \) | ../build/sort)
tagsort=(../build/sort -k1,1 -k3,3 -k2,2n)

../build/kdefs-parser "${files[@]}" | "${tagsort[@]}" > "../$out/DEFS"
cut -d' ' -f1 "../$out/DEFS" | ../build/mkkdefs "../$out/KDEFS"
KDEFSDBPATH="../$out" ../build/kdefs-parser -r "${files[@]}" | "${tagsort[@]}" > "../$out/REFS"
KDEFSDBPATH="../$out" ../build/kdefs-parser -s "${files[@]}" | "${tagsort[@]}" > "../$out/SYMS"

cat "../$out/DEFS"
echo "--- $(wc -l < "../$out/DEFS") definitions, $(wc -l < "../$out/REFS") references," \
     "$(wc -l < "../$out/SYMS") symbols in $out/{DEFS,REFS,SYMS}"
