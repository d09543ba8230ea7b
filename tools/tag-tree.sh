#!/usr/bin/env bash
# Tags a whole source tree on all cores, with korvex index:
#
#   tools/tag-tree.sh [-c] [-j JOBS] TREE OUTDIR
#
# Every file of TREE whose name ends in a suffix of the default language map
# (letter case aside) is parsed, with paths relative to TREE ("./dir/x.c"),
# with the extended rules (kdefs-parser -x), or the classic ones with -c;
# .gitignore files are not consulted. Writes to OUTDIR the index of
# korvex(1): the definitions (DEFS), the tag database of the names they
# define (KDEFS, also OUTDIR/KDEFS), the references (-r against KDEFS) and
# the other symbols (-s), each sorted by name, path and line number (sort
# -k1,1 -k3,3 -k2,2n); korvex cat --index OUTDIR DEFS (REFS, SYMS) prints
# one as the sorter's lines.
# A file that cannot be read, or whose name holds a newline, is left out
# with a warning; a tree without source files is an error.
#
# korvex cuts the file list into shards that run side by side (JOBS at a
# time, default: every core), sorts each shard's records on their own and
# merges them, which gives the same bytes as one run over all files sorted
# at once. The outputs are made in a directory of their own and replace the
# previous set in one step: OUTDIR/.current is a symbolic link to the newest
# complete set, switched by a rename, and OUTDIR/KDEFS is a link through
# it. A reader, or another run into the same OUTDIR, never
# sees outputs of two runs mixed; one that needs all four of one run
# resolves .current once and reads the files there.
#
# korvex is taken from $KORVEX_BIN (default: build/ of this checkout; an
# installed bin/ works too): it finds the parser, mkkdefs and the sorter
# beside itself, never on PATH.
set -euo pipefail

fail() { echo "tag-tree: $*" >&2; exit 1; }
usage() { echo "usage: tag-tree.sh [-c] [-j JOBS] TREE OUTDIR" >&2; exit 2; }

jobs=$(nproc)
rules=
while getopts cj: opt; do
  case $opt in
    c) rules=--classic ;;
    j) jobs=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "JOBS must be a positive number: '$jobs'"
tree=$1 out=$2
[ -d "$tree" ] || fail "'$tree' is not a directory"

bin=${KORVEX_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build}
[ -x "$bin/korvex" ] || fail "'$bin/korvex' not found (build the programs first, or set KORVEX_BIN)"
exec "$bin/korvex" index ${rules:+"$rules"} --no-gitignore -j "$jobs" --output "$out" -- "$tree"
