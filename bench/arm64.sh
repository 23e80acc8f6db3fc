#!/usr/bin/env bash
# tallyo's total on arm64 under qemu-aarch64, with the NEON kernel and with the exact read
# one number at a time: the totals checked equal (and equal to the total the generator
# computes), then the guest instructions that each runs, counted from qemu's own log of every
# translated block (-d in_asm) and of every block run (-d exec, unchained), which repeat
# exactly. Times under an emulator say nothing about an arm64 CPU and are not taken.
#
# Usage: bench/arm64.sh [COUNT]   (numbers a file, default 200000)
# Everything it writes goes into build-bench-arm64/; it installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-200000}

# shellcheck source=bench/common.sh
. bench/common.sh
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
need qemu-aarch64 qemu-user
need python3 python3
stop_if_missing

build="build-bench-arm64"
echo "building" >&2
cmake --preset programs -B "$build" --toolchain cmake/aarch64-linux-gnu.cmake \
  -DCONSOLE_PROGRAMS_BENCH=ON >/dev/null
cmake --build "$build" --target tallyo_path >/dev/null
program=$build/bench/tallyo_path
mkdir -p "$build/data"

# Guest instructions of one run: each block's instructions from its translation, times the
# times it ran.
instructions() {
  local log=$build/data/qemu.log
  qemu-aarch64 -d in_asm,exec,nochain -D "$log" "$program" "$1" <"$2" >/dev/null
  python3 - "$log" <<'PY'
import re, sys
sizes, runs, current = {}, {}, None
for line in open(sys.argv[1], errors="replace"):
    if line.startswith("IN:"):
        current = None
        continue
    m = re.match(r"0x([0-9a-f]+):\s", line)
    if m and current is None:
        current = int(m[1], 16)
        sizes[current] = 0
    if m:
        sizes[current] += 1
        continue
    t = re.match(r"Trace \d+: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/", line)
    if t:
        pc = int(t[1], 16)
        runs[pc] = runs.get(pc, 0) + 1
    elif not line.strip():
        current = None
print(sum(sizes.get(pc, 0) * n for pc, n in runs.items()))
PY
  rm -f "$log"
}

printf '%-8s %-8s %14s %14s %9s\n' input kernel instructions "a number" ratio
for kind in uniform mixed ten; do
  data=$build/data/$kind-$count.txt
  [ -f "$data" ] || python3 bench/generate.py "$kind" "$data" "$count"
  neon=$(qemu-aarch64 "$program" neon <"$data")
  exact=$(qemu-aarch64 "$program" exact <"$data")
  expected="Sum: $(python3 - "$data" <<'PY'
import sys
def c_value(word):  # as strtol with base 0 reads it
    sign, digits = (-1, word[1:]) if word[0] == "-" else (1, word.lstrip("+"))
    if digits[:2].lower() == "0x":
        return sign * int(digits[2:], 16)
    return sign * int(digits, 8 if len(digits) > 1 and digits[0] == "0" else 10)
print(sum(c_value(w) for w in open(sys.argv[1]).read().split()))
PY
)"
  if [ "$neon" != "$exact" ] || [ "$neon" != "$expected" ]; then
    echo "totals differ on $kind: neon '$neon', exact '$exact', expected '$expected'" >&2
    exit 1
  fi
  n_neon=$(instructions neon "$data")
  n_exact=$(instructions exact "$data")
  for row in "neon $n_neon" "exact $n_exact"; do
    # shellcheck disable=SC2086  # the row split into its two words
    set -- $row
    awk -v k="$kind" -v name="$1" -v n="$2" -v count="$count" -v neon="$n_neon" \
      'BEGIN { printf "%-8s %-8s %14d %14.1f %8.2fx\n", k, name, n, n / count, n / neon }' 
  done
done
