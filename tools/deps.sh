#!/usr/bin/env bash
# Installs the Debian packages a task needs, when they are missing.
#   tools/deps.sh build   compiler, CMake, GoogleTest, Python, Berkeley DB 1.85, zstd,
#                         nlohmann-json (korvex's JSON lines), groff and dpkg-dev
#                         (manual page and package tests),
#                         git and universal-ctags (korvex's tests: file lists,
#                         its tags file read back by readtags)
#   tools/deps.sh bench   the above, plus hyperfine, GNU time, perf and bc
#   tools/deps.sh fuzz    the above, plus clang with libFuzzer
#   tools/deps.sh package the above, plus lintian (tools/package.sh)
set -euo pipefail

pkgs=(g++ cmake make python3 libgtest-dev libdb1-compat libzstd-dev nlohmann-json3-dev groff-base dpkg-dev git universal-ctags)
case "${1:-build}" in
  build) ;;
  bench) pkgs+=(hyperfine time linux-perf bc) ;;
  fuzz)  pkgs+=(clang libclang-rt-dev) ;;
  package) pkgs+=(lintian) ;;
  *) echo "usage: $0 [build|bench|fuzz|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run this script as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
