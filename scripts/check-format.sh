#!/bin/sh
# The C++ of the tree is as clang-format (Debian 12's, 14) lays it out with the checked-in .clang-format;
# prints each file that is not and exits 1. `scripts/check-format.sh --fix` formats them in place.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format -i
  exit 0
fi
clang-format --version
echo "$files" | xargs clang-format --dry-run -Werror
echo "$(echo "$files" | wc -l) C++ files as clang-format lays them out"
