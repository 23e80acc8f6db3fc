#!/usr/bin/env bash
# A row added to a table of transcripts is a test after the next build, and a row removed is
# gone: in a copy of the source tree, kurvana's tests are built, a row is added and the build
# run again, then the row is removed and the build run again.
# Usage: discovery_follows_tables.sh SOURCE GENERATOR
set -euo pipefail
source=$1
generator=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
(cd "$source" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$work/source"
table=$work/source/tests/data/transcripts.txt
cmake -S "$work/source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=ON -DCONSOLE_PROGRAMS_STATIC_RUNTIME=OFF >/dev/null
build() { cmake --build "$work/build" --target kurvana_test >/dev/null; }
# The cases of kurvana's Pieces suite that ctest knows.
pieces() { (cd "$work/build" && ctest -N -R '^Pieces/Kurvana[.]' | grep -c 'Test *#'); }
build
before=$(pieces)
# A new row right under the suite's heading, and then the table as it was.
cp "$table" "$work/table"
sed -i 's/^\[kurvana Pieces\]$/&\n"7\\n" -> x_prompt "y = 1.000000\\n"/' "$table"
build
added=$(pieces)
cp "$work/table" "$table"
build
removed=$(pieces)
if [ "$added" != $((before + 1)) ] || [ "$removed" != "$before" ]; then
  echo "FAILED: Pieces cases: $before, then $added with a row added, $removed with it removed"
  exit 1
fi
echo "Pieces cases: $before, then $added with a row added, $removed with it removed"
