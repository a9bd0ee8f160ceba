#!/usr/bin/env bash
# Fails when a C++ file of the project deviates from .clang-format.
#   scripts/check-format.sh          check every tracked .h and .cpp
#   scripts/check-format.sh --fix    rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if clang-format --dry-run -Werror "${files[@]}" 2>/tmp/gl7-format.$$; then
  rm -f /tmp/gl7-format.$$
  echo "format: ${#files[@]} files as .clang-format says"
  exit 0
fi
grep -E '^[^ ].*: error:' /tmp/gl7-format.$$ | cut -d: -f1 | sort -u | sed 's/^/needs clang-format: /'
rm -f /tmp/gl7-format.$$
echo "run scripts/check-format.sh --fix"
exit 1
