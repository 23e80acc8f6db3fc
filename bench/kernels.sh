#!/usr/bin/env bash
# Measures each run kernel that this CPU has beside the same kernel of another commit (OLD,
# built from git), and prints one table of ratios (bench/kernels_report.py; see
# bench/README.md): on ten million numbers of each kind that bench/generate.py writes for
# tallyo (uniform, ten, small, mixed, failing, long), `bench/tallyo_path KERNEL`, one thread,
# of both commits, beside `wc -l` and beside each other; and a bare read() loop
# (bench/c/read_loop.c) beside `wc -l`, which shows how much of `wc -l` the copy from the page
# cache alone takes in this run: the more it takes, the less of a kernel's own time is left
# in its ratio. Every command's output is checked equal first. The times (CPU time, user and
# system) are taken in ROUNDS interleaved rounds (default 7), each in an order of its own, of
# RUNS runs of each command (default 5); a ratio is the median of the rounds' ratios.
#
# Everything it writes goes into build-bench/; it installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=${OLD:-d3a8126}

# shellcheck source=bench/common.sh
. bench/common.sh
need hyperfine hyperfine
need python3 python3
need git git
need_benchmark
stop_if_missing

echo "building" >&2
cmake --preset bench >/dev/null
cmake --build --preset bench -j6 --target tallyo_path >/dev/null
tools=$root/build-bench/bench
data=$root/build-bench/data
before=$root/build-bench/kernels-$old
mkdir -p "$data"
cc -O2 -o "$data/c_read_loop" bench/c/read_loop.c
built_at "$old" "$before" tallyo_path -DCONSOLE_PROGRAMS_BENCH=ON

echo "generating inputs" >&2
kinds=(uniform ten small mixed failing long)
ten_million "$data" "${kinds[@]}"

kernels=()
for kernel in avx512 avx2 sse4.1 neon; do
  if "$tools/tallyo_path" "$kernel" </dev/null >/dev/null 2>&1; then kernels+=("$kernel"); fi
done

echo "checking outputs" >&2
for kind in "${kinds[@]}"; do
  variants=()
  for kernel in "${kernels[@]}"; do
    variants+=("$tools/tallyo_path $kernel" "$before/build/bench/tallyo_path $kernel")
  done
  same "$data/$kind-10M.txt" "${variants[@]}"
done

echo "timing" >&2
for kind in "${kinds[@]}"; do
  add "wc_$kind" "wc -l < $data/$kind-10M.txt"
  add "floor_$kind" "$data/c_read_loop < $data/$kind-10M.txt"
  for kernel in "${kernels[@]}"; do
    add "new_${kernel}_$kind" "$tools/tallyo_path $kernel < $data/$kind-10M.txt"
    add "old_${kernel}_$kind" "$before/build/bench/tallyo_path $kernel < $data/$kind-10M.txt"
  done
done
rounds=${ROUNDS:-7}
timed_rounds "$rounds" "${RUNS:-5}" "$data/kernels"

python3 bench/kernels_report.py "$data" "$rounds" "$old" "${kernels[@]}" -- "${kinds[@]}"
