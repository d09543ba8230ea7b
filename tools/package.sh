#!/usr/bin/env bash
# Builds the Debian package (korvex-tools_VERSION_ARCH.deb in the build
# directory) and checks it with lintian, which fails the script on an error.
#   tools/package.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tools/deps.sh package

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/korvex-tools_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
debs=("$build"/korvex-tools_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: expected one package in $build, found: ${debs[*]}" >&2
  exit 1
fi
# Informational tags shown too; only errors fail. Running as root is
# expected on a build machine, not a fault of the package.
lintian --display-info --fail-on error "${debs[0]}" 2> >(grep -v 'running with root privileges' >&2)
echo "${debs[0]}"
