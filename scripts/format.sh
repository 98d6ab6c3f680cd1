#!/usr/bin/env bash
# Formats the tree's C++ files with clang-format 14 and the repository's .clang-format.
#   format.sh          rewrites every file that differs
#   format.sh --check  changes nothing and fails, naming each file and line, when one differs
set -euo pipefail
cd "$(dirname "$0")/.."
files=()
while IFS= read -r f; do files+=("$f"); done < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run -Werror "${files[@]}"
  echo "format: ${#files[@]} files as clang-format 14 writes them"
else
  clang-format-14 -i "${files[@]}"
fi
