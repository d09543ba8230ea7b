#!/usr/bin/env bash
# Prints the files of a corpus name (see tools/corpus.sh) or of a directory
# (every file with a suffix of the default language map, in any letter case,
# as the map matches them), one a line.
set -euo pipefail
if [ -d "$1" ]; then
  find "$1" -type f \( -iname '*.[chys]' -o -iname '*.c++' -o -iname '*.cc' -o -iname '*.cpp' -o -iname '*.cxx' \
    -o -iname '*.hxx' -o -iname '*.hpp' -o -iname '*.java' -o -iname '*.php' -o -iname '*.php3' -o -iname '*.phtml' \)
else
  "$(dirname "$0")/corpus.sh" "$1"
fi
