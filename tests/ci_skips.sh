#!/usr/bin/env bash
# .ci/run's judgement of the skipped tests (.ci/skipped.py), on a real ctest run of two
# skipped tests: one that misses a tool, one that needs root. A skip for a missing tool fails
# the run and names the package; one that needs root passes in a run that is not root's,
# and fails in root's own; one that cannot run under an emulator passes in either. The run
# that is not root's is this test's own where it is not
# root; as root it is a child of its own uid (setpriv, before exec).
# Usage: ci_skips.sh SOURCE
set -uo pipefail
source=$1
python=$(command -v python3) || { echo "skipped: missing python3 (Debian package python3)"; exit 77; }
if [ "$(id -u)" = 0 ] && ! command -v setpriv >/dev/null; then
  echo "skipped: missing setpriv (Debian package util-linux)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME tool COMMAND sh -c "echo 'skipped: missing qemu-s390x (Debian package qemu-user)'; exit 77")
set_tests_properties(tool PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Setting.AsAnotherUser COMMAND sh -c "printf '[ RUN      ] Setting.AsAnotherUser\nsetting_test.cpp:9: Skipped\nrunning as another user needs root\n\n[  SKIPPED ] Setting.AsAnotherUser (0 ms)\n'")
set_tests_properties(Setting.AsAnotherUser PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME runs COMMAND sh -c "echo 'skipped: is only a word here'")
EOF
cmake -S "$work" -B "$work/build" >/dev/null || { echo "FAILED: cmake for the skipped tests"; exit 1; }
ctest --test-dir "$work/build" >"$work/ctest.txt" 2>&1
"$python" "$source/.ci/skipped.py" collect default "$work/ctest.txt" \
  "$work/build/Testing/Temporary/LastTest.log" >"$work/both" ||
  { echo "FAILED: skipped.py collect"; exit 1; }
grep -v "	tool	" "$work/both" >"$work/root_only"
chmod -R a+rX "$work"

failures=0
# judge AS LIST STATUS PATTERN WHAT: skipped.py judge LIST, run as AS (self, root or other),
# ends with STATUS and says PATTERN.
judge() {
  local as=$1 list=$2 status=$3 pattern=$4 what=$5 out got=0
  case $as in
    other) out=$(setpriv --reuid=65534 --regid=65534 --clear-groups --reset-env \
      /usr/bin/env python3 "$source/.ci/skipped.py" judge "$work/$list" 2>&1) || got=$? ;;
    *) out=$("$python" "$source/.ci/skipped.py" judge "$work/$list" 2>&1) || got=$? ;;
  esac
  if [ "$got" != "$status" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAILED: $what: status $got, said:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

expected=$'default\ttool\tmissing qemu-s390x (Debian package qemu-user)\ndefault\tSetting.AsAnotherUser\trunning as another user needs root'
if [ "$(cat "$work/both")" != "$expected" ]; then
  echo "FAILED: the skipped tests and their reasons: $(cat "$work/both")"
  failures=$((failures + 1))
fi
if [ "$(id -u)" = 0 ]; then
  not_root=other
  judge self root_only 1 "had to run here" "root's run with a test that needs root skipped"
else
  not_root=self
fi
judge "$not_root" both 1 "install Debian's qemu-user" "a skip for a missing tool"
judge "$not_root" root_only 0 "running as another user needs root" \
  "a run that is not root's, with a test that needs root skipped"
# A test that cannot run under an emulator (the ptrace harness under qemu-user), as ctest
# lists it, is allowed in root's run and in any other.
printf 'arm64\tRows/Harness.HoldsAtEveryInstant/entry_INT\tcannot run under an emulator: qemu-user gives the programs it runs no ptrace\n' \
  >"$work/emulated"
judge self emulated 0 "cannot run under an emulator" "a test that cannot run under an emulator"
[ "$failures" = 0 ] || exit 1
echo "skips judged as .ci/run must judge them"
