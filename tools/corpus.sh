#!/usr/bin/env bash
# Prints the list of files of a named corpus, one path a line, fetching and
# unpacking its Debian package on first use (apt-get download + dpkg-deb -x,
# so none of its dependencies is installed). Corpora are kept under
# $KORVEX_CORPUS_DIR (default: /var/cache/korvex-corpus).
#
#   tools/corpus.sh NAME      NAME is one of:
#     include     every .h under /usr/include (C)
#     boost       every .hpp of the boost headers (C++)
#     jdk         every .java of the OpenJDK 17 sources (Java)
#     wordpress   every .php of WordPress (PHP)
#     linux-asm   every .S and .s of the Linux 6.1 sources (assembly)
#     linux-c     every .c and .h of the Linux 6.1 sources (C)
set -euo pipefail
cache=${KORVEX_CORPUS_DIR:-/var/cache/korvex-corpus}

# unpack PACKAGE: unpacks the package's files once; prints the directory.
unpack() {
  local pkg=$1 dir=$cache/$1
  if [ ! -e "$dir/.done" ]; then
    rm -rf "$dir"; mkdir -p "$dir/deb"
    (cd "$dir/deb" && apt-get download -q "$pkg" >/dev/null 2>&1) || {
      apt-get update -qq >/dev/null && (cd "$dir/deb" && apt-get download -q "$pkg" >/dev/null); }
    dpkg-deb -x "$dir"/deb/*.deb "$dir/root"
    rm -rf "$dir/deb"
    touch "$dir/.done"
  fi
  echo "$dir/root"
}

# extract PACKAGE ARCHIVE-GLOB: unpacks an archive the package ships; prints
# the directory it was unpacked into.
extract() {
  local root; root=$(unpack "$1")
  local out=$cache/$1/src
  if [ ! -e "$out/.done" ]; then
    rm -rf "$out"; mkdir -p "$out"
    local archive; archive=$(find "$root" -path "$root/$2" | head -1)
    case "$archive" in
      *.zip) command -v unzip >/dev/null || { apt-get install -y -qq unzip >/dev/null; }
             unzip -q "$archive" -d "$out" ;;
      *.tar.*) tar -xf "$archive" -C "$out" ;;
      *) echo "corpus: no archive $2 in $1" >&2; exit 1 ;;
    esac
    touch "$out/.done"
  fi
  echo "$out"
}

list() { find "$1" -type f \( "${@:2}" \) | LC_ALL=C python3 -c 'import sys; sys.stdout.writelines(sorted(sys.stdin))'; }

case "${1:-}" in
  include)   list /usr/include -name '*.h' ;;
  boost)     list "$(unpack libboost1.74-dev)" -name '*.hpp' ;;
  jdk)       list "$(extract openjdk-17-source 'usr/lib/jvm/*/lib/src.zip')" -name '*.java' ;;
  wordpress) list "$(unpack wordpress)" -name '*.php' ;;
  linux-asm) list "$(extract linux-source-6.1 'usr/src/linux-source-6.1.tar.*')" -name '*.S' -o -name '*.s' ;;
  linux-c)   list "$(extract linux-source-6.1 'usr/src/linux-source-6.1.tar.*')" -name '*.c' -o -name '*.h' ;;
  *) sed -n '2,/^set/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
