#!/usr/bin/env bash
# tallyo on CPU models of each kind under qemu-user: the x86-64 baseline (no SSE4.1), an
# SSE4.1 one without POPCNT (which every x86 kernel needs), an SSE4.1 one without AVX2, AVX2
# ones without BMI2 (whose pext the AVX2 kernel needs) and without BMI (its tzcnt), and an
# AVX2 one. Each must get its own run kernel, and each must give the same totals, which the
# generator knows. (qemu runs no AVX-512.)
# Usage: cpu_models.sh TALLYO RUN_PATH
set -euo pipefail
tallyo=$1
run_path=$2
for tool in qemu-x86_64:qemu-user python3:python3; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "skipped: ${tool%%:*} is not installed (Debian package ${tool#*:})"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Inputs of plain numbers and of every form, with the total that tallyo must print.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
r = random.Random(12)
def text(count, mixed):
    parts, total = [], 0
    for i in range(count):
        v = r.randint(1, 10 ** r.randint(1, 9) - 1)
        form = r.randrange(12) if mixed else 0
        t = {1: f"+{v}", 2: f"0x{v:x}", 3: f"0X{v:X}", 4: f"0{v:o}"}.get(form, str(v))
        total += v
        parts.append(t + r.choice([" ", "\n", "\r\n", "\t", "  "]))
    parts.append("0\n")
    return "".join(parts), total
for name, count, mixed in (("plain", 300000, False), ("mixed", 100000, True)):
    body, total = text(count, mixed)
    open(f"{work}/{name}.in", "w").write(body + "17 18\n")
    open(f"{work}/{name}.expected", "w").write(f"Sum: {total}")
PY

for model in qemu64:exact Penryn:exact Nehalem:sse4.1 Haswell,-bmi2:sse4.1 Haswell,-bmi1:sse4.1 \
  Haswell:avx2; do
  cpu=${model%%:*}
  want=${model#*:}
  got=$(qemu-x86_64 -cpu "$cpu" "$run_path" 2>/dev/null)
  if [ "$got" != "$want" ]; then
    echo "FAILED: -cpu $cpu gets $got, not $want"
    failures=$((failures + 1))
  fi
  for input in plain mixed; do
    out=$(qemu-x86_64 -cpu "$cpu" "$tallyo" <"$work/$input.in" 2>/dev/null)
    if [ "$out" != "$(cat "$work/$input.expected")" ]; then
      echo "FAILED: -cpu $cpu on $input: $out, expected $(cat "$work/$input.expected")"
      failures=$((failures + 1))
    fi
  done
done
echo "$failures failed"
[ "$failures" = 0 ]
