#!/usr/bin/env bash
# Prints the files of a corpus name (see tools/corpus.sh) or of a directory
# (every file with a suffix of the default language map), one a line.
set -euo pipefail
if [ -d "$1" ]; then
  find "$1" -type f \( -name '*.[chyCHsS]' -o -name '*.c++' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
    -o -name '*.hxx' -o -name '*.hpp' -o -name '*.java' -o -name '*.php' -o -name '*.php3' -o -name '*.phtml' \)
else
  "$(dirname "$0")/corpus.sh" "$1"
fi
