#!/usr/bin/env bash
# The C and C++ sources match .clang-format: the files git tracks, or every source file where
# the tree is no git checkout. Skipped (status 77) without clang-format.
# Usage: format_check.sh SOURCE
set -uo pipefail
cd "$1" || exit 1
if ! command -v clang-format >/dev/null; then
  echo "skipped: missing clang-format (Debian package clang-format)"
  exit 77
fi
patterns=('*.c' '*.cpp' '*.hpp' '*.h' '*.inc')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
else
  mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.c' -o -name '*.cpp' \
    -o -name '*.hpp' -o -name '*.h' -o -name '*.inc' \) -type f -print)
fi
unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "FAILED: not formatted as .clang-format says (clang-format -i fixes them):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
