#!/usr/bin/env bash
# The house style (.clang-format) over every C++ file of the tree: those git
# tracks and the new ones it does not ignore.
#   tools/format.sh          reformats them in place
#   tools/format.sh --check  lists the files that differ; exits 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is missing (Debian package clang-format)" >&2; exit 1; }
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | sort -u |
  while IFS= read -r file; do [ -f "$file" ] && printf '%s\n' "$file"; done)
if [ "${1:-}" = --check ]; then
  bad=0
  for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || { echo "format: $file differs from .clang-format"; bad=1; }
  done
  [ "$bad" = 0 ] || { echo "format: tools/format.sh fixes it" >&2; exit 1; }
  echo "format: every file follows .clang-format"
else
  clang-format -i "${files[@]}"
fi
