#!/usr/bin/env bash
# Builds the programs and indexes the bundled sample tree with korvex:
# definitions, then a KDEFS made from them, then references and symbols, on
# all cores. The index goes to build/sample/ (DEFS, REFS, SYMS, ...); DEFS is
# shown, then where the first name it defines is used.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvex kdefs-parser sort mkkdefs

out=build/sample
build/korvex index --output "$out" sample

cat "$out"/DEFS/*
name=$(sed -n '1s/ .*//p' "$out/DEFS/00000000")
echo "--- korvex ref $name"
(cd sample && ../build/korvex ref --index "../$out" "$name") || echo "(no references)"
