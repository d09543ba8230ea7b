#!/usr/bin/env bash
# Tags a whole source tree on all cores:
#
#   tools/tag-tree.sh [-c] [-j JOBS] TREE OUTDIR
#
# Every file of TREE whose name ends in a suffix of the default language map
# (letter case aside) is parsed, with paths relative to TREE ("./dir/x.c"),
# with the extended rules (kdefs-parser -x), or the classic ones with -c.
# Writes to OUTDIR:
#   DEFS    the definitions
#   KDEFS   the tag database of the names that DEFS defines
#   REFS    the references (kdefs-parser -r against KDEFS)
#   SYMS    the other symbols (kdefs-parser -s against KDEFS)
# each sorted by name, path and line number (sort -k1,1 -k3,3 -k2,2n).
#
# The file list is cut into shards that run side by side (JOBS at a time,
# default: every core); each shard's records are sorted on their own and the
# sorted shards are merged with sort -m, which gives the same bytes as one
# run over all files sorted at once. Names travel NUL-separated, so blanks,
# newlines and other bytes in file names are safe. The programs are taken
# from $KORVEX_BIN (default: build/ of this checkout).
#
# The four outputs are made in a directory of their own, OUTDIR/.tags.XXXXXX,
# and replace the previous set in one step: OUTDIR/.current is a symbolic
# link to the newest complete set, switched by a rename, and OUTDIR/DEFS and
# the others are links through it. A reader, or another run into the same
# OUTDIR, never sees outputs of two runs mixed; one that needs all four of
# one run resolves .current once and reads the files there.
set -euo pipefail

TAG_KEYS=(-k1,1 -k3,3 -k2,2n)

fail() { echo "tag-tree: $*" >&2; exit 1; }
usage() { echo "usage: tag-tree.sh [-c] [-j JOBS] TREE OUTDIR" >&2; exit 2; }

jobs=$(nproc)
rules=-x
while getopts cj: opt; do
  case $opt in
    c) rules= ;;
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
for p in kdefs-parser mkkdefs sort; do
  [ -x "$bin/$p" ] || fail "'$bin/$p' not found (build the programs first, or set KORVEX_BIN)"
done
bin=$(cd "$bin" && pwd)
tree=$(cd "$tree" && pwd)
mkdir -p "$out" || fail "cannot make '$out'"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.tag-tree.XXXXXX") || fail "cannot make a work directory in '$out'"
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

# The suffixes of the parser's default language map; the parser runs with
# that map whatever KDEFSLANGMAP says.
match=()
while read -r s; do
  match+=(${match[0]+-o} -iname "*.$s")
done < <("$(dirname "$0")/default-suffixes.sh" "$bin")
[ ${#match[@]} -gt 0 ] || fail "'$bin/kdefs-parser' gave no default language map"
unset KDEFSLANGMAP
(cd "$tree" && find . -type f \( "${match[@]}" \) -print0) > "$work/files" \
  || fail "cannot list the files of '$tree'"
count=$(tr -cd '\0' < "$work/files" | wc -c)
# A few shards per job, so that a shard of large files does not hold up the end.
per=$(( (count + 4 * jobs - 1) / (4 * jobs) ))
[ "$per" -ge 1 ] || per=1

# One shard: the parser over its files, its records sorted into a new file of
# the mode's shard directory.
export TAG_TREE_PARSER=$bin/kdefs-parser TAG_TREE_SORT=$bin/sort TAG_TREE_KEYS="${TAG_KEYS[*]}"
shard='set -eo pipefail
f=$(mktemp "$TAG_TREE_SHARDS/shard.XXXXXX")
"$TAG_TREE_PARSER" $TAG_TREE_FLAGS "$@" | "$TAG_TREE_SORT" $TAG_TREE_KEYS > "$f"'

# tag NAME [FLAG]: writes $work/NAME from the shards of one mode.
tag() {
  local name=$1 dir=$work/$1.shards
  mkdir "$dir"
  (cd "$tree" && TAG_TREE_SHARDS=$dir TAG_TREE_FLAGS=${2:-} KDEFSDBPATH=$work \
     xargs -0 -r -P "$jobs" -n "$per" bash -c "$shard" tag-tree < "$work/files") \
    || fail "$name: kdefs-parser or sort failed on a shard (see above)"
  local shards=("$dir"/shard.*)
  if [ -e "${shards[0]}" ]; then
    "$bin/sort" -m "${TAG_KEYS[@]}" -o "$work/$name" "${shards[@]}" || fail "$name: merging the shards failed"
  else
    : > "$work/$name"
  fi
  rm -rf "$dir"
}

tag DEFS "$rules"
cut -d' ' -f1 "$work/DEFS" | "$bin/mkkdefs" "$work/KDEFS" || fail "KDEFS: mkkdefs failed"
tag REFS "$rules -r"
tag SYMS "$rules -s"
rm -f "$work/files"

# The complete set takes its final name, .current is switched to it by a
# rename, and only then is the set it replaced removed.
set_dir=$out/.tags.${work##*.tag-tree.}
mv "$work" "$set_dir" || fail "cannot write '$set_dir'"
work=$set_dir
for f in DEFS KDEFS REFS SYMS; do
  if [ "$(readlink "$out/$f" 2>/dev/null)" != ".current/$f" ]; then
    ln -sfn ".current/$f" "$set_dir/link.$f" && mv -Tf "$set_dir/link.$f" "$out/$f" \
      || fail "cannot write '$out/$f'"
  fi
done
old=$(readlink "$out/.current" 2>/dev/null || true)
ln -sfn "${set_dir##*/}" "$set_dir/current" && mv -Tf "$set_dir/current" "$out/.current" \
  || fail "cannot write '$out/.current'"
work=
case $old in .tags.*) rm -rf "${out:?}/$old" ;; esac
