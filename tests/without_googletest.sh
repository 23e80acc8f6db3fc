#!/usr/bin/env bash
# Without GoogleTest the programs still configure, build and run, and asking for the tests
# says what to install.
# Usage: without_googletest.sh SOURCE GENERATOR
set -euo pipefail
source=$1
generator=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work/programs" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$work/programs" --target kurvana >/dev/null
out=$(printf '0.5\n' | "$work/programs/bin/kurvana")
if [ "$out" != "Enter x value: y = 0.250000" ]; then
  echo "FAILED: kurvana built without GoogleTest printed: $out"
  exit 1
fi
if message=$(cmake -S "$source" -B "$work/tests" -G "$generator" -DBUILD_TESTING=ON \
               -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1); then
  echo "FAILED: the tests configured without GoogleTest"
  exit 1
fi
if ! grep -q "libgtest-dev" <<<"$message"; then
  echo "FAILED: no word of libgtest-dev in: $message"
  exit 1
fi
echo "built and ran without GoogleTest; the tests ask for libgtest-dev"
