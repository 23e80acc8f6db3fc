#!/usr/bin/env bash
# Without GoogleTest the programs still configure, build and run: a bare configure warns and
# names libgtest-dev, asking for the tests stops with the same words, and GoogleTest's
# sources, where they are, stand in for the library.
# Usage: without_googletest.sh SOURCE GENERATOR
set -uo pipefail
source=$1
generator=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# Neither the library nor its sources.
none=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCONSOLE_PROGRAMS_GOOGLETEST_SOURCE=/nonexistent)

if message=$(cmake -S "$source" -B "$work/bare" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
               "${none[@]}" 2>&1); then
  grep -q "libgtest-dev" <<<"$message" || fail "a bare configure said nothing of libgtest-dev"
  cmake --build "$work/bare" --target kurvana >/dev/null || fail "kurvana did not build"
  out=$(printf '0.5\n' | "$work/bare/bin/kurvana")
  [ "$out" = "Enter x value: y = 0.250000" ] || fail "kurvana built without GoogleTest printed: $out"
else
  fail "a bare configure without GoogleTest failed: $message"
fi

if message=$(cmake -S "$source" -B "$work/asked" -G "$generator" -DBUILD_TESTING=ON \
               "${none[@]}" 2>&1); then
  fail "the tests configured without GoogleTest"
elif ! grep -q "libgtest-dev" <<<"$message"; then
  fail "no word of libgtest-dev in: $message"
fi

sources=no
if [ -f /usr/src/googletest/CMakeLists.txt ]; then
  sources=yes
  message=$(cmake -S "$source" -B "$work/sources" -G "$generator" -DBUILD_TESTING=ON \
              -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) ||
    fail "the tests did not configure with GoogleTest's sources: $message"
fi
[ "$failures" = 0 ] || exit 1
echo "built and ran without GoogleTest; asking for the tests names libgtest-dev"
if [ "$sources" = no ]; then
  echo "skipped: the tests built from GoogleTest's sources (Debian package googletest)"
  exit 77
fi
