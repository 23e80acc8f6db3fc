#!/usr/bin/env bash
# Measures tallyo on a large regular file, which it totals in parts with one thread a free CPU,
# and prints one table of ratios (bench/threads_report.py; see bench/README.md):
#   - on ten million numbers of three kinds ("uniform", "ten", "mixed", as bench/generate.py
#     writes them), tallyo with every CPU it may run on beside `wc -l` and beside one thread,
#     in wall time and in CPU time (user and system, all threads);
#   - on the uniform file, the program as it runs with 2, 4, 8 and 12 free CPUs beside one;
#   - on uniform files of about 1, 2, 4, 8, 16 and 32 MiB, the parts forced at any size beside
#     one thread, which shows where threads pay; and tallyo itself beside the program of the
#     commit before the parts (OLD, built from git), which shows what they cost where they
#     are not used;
#   - the uniform file through a pipe, tallyo beside the program before the parts.
# One thread, or N free CPUs, is bench/tallyo_parts LEAST_SIZE N: the program's own code, with
# no taskset started before it to add its own start to the time.
# Every command's output is checked equal first. The times are taken in ROUNDS interleaved
# rounds (default 5), each in an order of its own, of RUNS runs of each command (default 10);
# a ratio is the median of the rounds' ratios.
#
# Everything it writes goes into build-bench/; it installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=${OLD:-99175ab}

# shellcheck source=bench/common.sh
. bench/common.sh
need hyperfine hyperfine
need python3 python3
need taskset util-linux
need git git
need_benchmark
stop_if_missing

echo "building" >&2
cmake --preset bench >/dev/null
cmake --build --preset bench -j6 >/dev/null
bin=$root/build-bench/bin
tools=$root/build-bench/bench
data=$root/build-bench/data
before=$root/build-bench/before
mkdir -p "$data"
built_at "$old" "$before" tallyo

echo "generating inputs" >&2
ten_million "$data" uniform ten mixed
sizes=(1 2 4 8 16 32)
for mib in "${sizes[@]}"; do
  file=$data/uniform-${mib}MiB.txt
  # Uniform numbers take 7.9 bytes each on average.
  [ "$file" -nt bench/generate.py ] || python3 bench/generate.py uniform "$file" $((mib * 132000))
done

# The CPUs this may run on; the first of them, for the program itself on one CPU.
mapfile -t cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
first=${cpus[0]}

echo "checking outputs" >&2
for kind in uniform ten mixed; do
  same "$data/$kind-10M.txt" "$bin/tallyo" "$tools/tallyo_parts 0 1" "$before/build/bin/tallyo" \
    "$tools/tallyo_parts 0 4" "taskset -c $first $bin/tallyo"
done
for mib in "${sizes[@]}"; do
  same "$data/uniform-${mib}MiB.txt" "$bin/tallyo" "$tools/tallyo_parts 0" \
    "$tools/tallyo_parts 0 1" "$before/build/bin/tallyo"
done

echo "timing" >&2
for kind in uniform ten mixed; do
  add "all_$kind" "$bin/tallyo < $data/$kind-10M.txt"
  add "one_$kind" "$tools/tallyo_parts 0 1 < $data/$kind-10M.txt"
  add "wc_$kind" "wc -l < $data/$kind-10M.txt"
done
for n in 2 4 8 12; do
  add "cpus${n}_uniform" "$tools/tallyo_parts 0 $n < $data/uniform-10M.txt"
done
for mib in "${sizes[@]}"; do
  file=$data/uniform-${mib}MiB.txt
  add "forced_${mib}" "$tools/tallyo_parts 0 < $file"
  add "unforced_${mib}" "$tools/tallyo_parts 0 1 < $file"
  add "all_${mib}" "$bin/tallyo < $file"
  add "before_${mib}" "$before/build/bin/tallyo < $file"
done
add "pipe" "cat $data/uniform-10M.txt | $bin/tallyo"
add "pipe_before" "cat $data/uniform-10M.txt | $before/build/bin/tallyo"
rounds=${ROUNDS:-5}
timed_rounds "$rounds" "${RUNS:-10}" "$data/threads"

python3 bench/threads_report.py "$data" "$rounds" "${#cpus[@]}" "${sizes[@]}"
