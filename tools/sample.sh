#!/usr/bin/env bash
# Builds the programs and indexes the bundled sample tree with korvex:
# definitions, then a KDEFS made from them, then references and symbols, on
# all cores. The index goes to build/sample/; its definitions are shown as
# the sorter's lines (korvex cat), then where the first name defined is used.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target korvex kdefs-parser sort mkkdefs

out=build/sample
build/korvex index --output "$out" sample

build/korvex cat --index "$out" DEFS
name=$(build/korvex cat --index "$out" DEFS | sed -n '1s/ .*//p')
echo "--- korvex ref $name"
(cd sample && ../build/korvex ref --index "../$out" "$name") || echo "(no references)"
