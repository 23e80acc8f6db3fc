#!/usr/bin/env bash
# Measures the programs beside plain C programs of the same dialogues (bench/c/), in one run,
# and prints one table of ratios (see bench/README.md):
#   - tallyo on ten million numbers drawn evenly from 1 to 2,000,000, one a line, and on ten
#     million numbers of every form, beside a scanf("%i") loop; on those and on ten million
#     ten-digit numbers, ten million numbers from 1 to 9 and ten million numbers of which
#     every fifth is a twelve-digit octal one ("failing": no chunk is plain) or a twenty-digit
#     one ("long": no chunk is read at once but on AVX-512), with each
#     run kernel that this CPU has, beside `wc -l` and a bare read() loop (the floor) on the
#     same file;
#   - the same runs counted in instructions a number (cachegrind, on the first million
#     numbers of each file, for every kernel but AVX-512, which valgrind cannot run), which,
#     unlike times, repeat exactly on a shared machine;
#   - ten million real numbers read with the console library and with scanf("%f");
#   - each program's whole scripted dialogue, in time and in instructions (callgrind), built
#     as the default build is (static) beside the C program linked statically, and as the
#     Debian package has it (the system's C library) beside the C program linked as a user
#     links it (dynamically);
#   - the reads from memory beside strtol, std::from_chars and sscanf (Google Benchmark).
# Each C program is built both as a user builds it (dynamic) and statically, and every
# program's output is checked equal to its C counterpart's before anything is timed. The
# times (CPU time, user and system, as hyperfine reports it without its shell's) are taken in
# ROUNDS interleaved rounds (default 5), each in an order of its own, of RUNS runs of each
# command (default 5); a ratio is the median of the rounds' ratios.
#
# Everything it writes goes into build-bench/ and build-package/; it installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# shellcheck source=bench/common.sh
. bench/common.sh
need hyperfine hyperfine
need valgrind valgrind
need python3 python3
need cc gcc
need dpkg-shlibdeps dpkg-dev
need_benchmark
stop_if_missing

echo "building" >&2
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset package >/dev/null
cmake --build --preset package >/dev/null
bin=$root/build-bench/bin
pkg=$root/build-package/bin
tools=$root/build-bench/bench
data=$root/build-bench/data
mkdir -p "$data"
cc -O2 -o "$data/c_read_loop" bench/c/read_loop.c
for c in kurvana tallyo kassiro real_sum; do
  cc -O2 -o "$data/c_$c" "bench/c/$c.c"
  cc -O2 -static -o "$data/c_${c}_static" "bench/c/$c.c"
done

echo "generating inputs" >&2
ten_million "$data" uniform mixed ten small failing long real
for kind in uniform mixed ten small failing long real; do
  head -n 1000000 "$data/$kind-10M.txt" >"$data/$kind-1M.txt"
done
printf '0.5\n' >"$data/kurvana.in"
printf '3 4 0\n' >"$data/tallyo.in"
printf '5807\n1\n3000\n' >"$data/kassiro.in"
# The packaged kassiro looks in /etc; every kassiro here reads the same setting file.
export KASSIRO_CONFIG=$root/build-bench/etc/kassiro.conf

echo "checking outputs" >&2
for p in kurvana tallyo kassiro; do
  same "$data/$p.in" "$bin/$p" "$pkg/$p" "$data/c_$p" "$data/c_${p}_static"
done
kernels=()
for kernel in avx512 avx2 sse4.1 neon exact; do
  if "$tools/tallyo_path" "$kernel" </dev/null >/dev/null 2>&1; then kernels+=("$kernel"); fi
done
for kind in uniform mixed ten small failing long; do
  for size in 10M 1M; do
    variants=("$bin/tallyo" "$data/c_tallyo" "$data/c_tallyo_static")
    for kernel in "${kernels[@]}"; do variants+=("$tools/tallyo_path $kernel"); done
    same "$data/$kind-$size.txt" "${variants[@]}"
  done
done
same "$data/real-10M.txt" "$tools/real_sum" "$data/c_real_sum" "$data/c_real_sum_static"

echo "timing" >&2
for kind in uniform mixed ten small failing long; do
  add "tallyo_$kind" "$bin/tallyo < $data/$kind-10M.txt"
  for kernel in "${kernels[@]}"; do
    add "tallyo_${kernel}_$kind" "$tools/tallyo_path $kernel < $data/$kind-10M.txt"
  done
  if [ "$kind" = uniform ] || [ "$kind" = mixed ]; then
    add "c_tallyo_$kind" "$data/c_tallyo < $data/$kind-10M.txt"
    add "c_tallyo_static_$kind" "$data/c_tallyo_static < $data/$kind-10M.txt"
  fi
  add "wc_$kind" "wc -l < $data/$kind-10M.txt"
  add "floor_$kind" "$data/c_read_loop < $data/$kind-10M.txt"
done
add real_sum "$tools/real_sum < $data/real-10M.txt"
add c_real_sum "$data/c_real_sum < $data/real-10M.txt"
add c_real_sum_static "$data/c_real_sum_static < $data/real-10M.txt"
for p in kurvana tallyo kassiro; do
  add "${p}_dialogue" "$bin/$p < $data/$p.in"
  add "c_${p}_dialogue" "$data/c_${p}_static < $data/$p.in"
  add "${p}_packaged" "$pkg/$p < $data/$p.in"
  add "c_${p}_packaged" "$data/c_$p < $data/$p.in"
done
rounds=${ROUNDS:-5}
timed_rounds "$rounds" "${RUNS:-5}" "$data/times"

echo "counting instructions" >&2
instructions() {  # instructions TOOL INPUT COMMAND...
  valgrind --tool="$1" --"$1"-out-file=/dev/null "${@:3}" <"$2" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p; s/.*Collected : *//p' | tr -d , | head -n 1
}
: >"$data/instructions.txt"
for p in kurvana tallyo kassiro; do
  echo "dialogue $p static $(instructions callgrind "$data/$p.in" "$bin/$p")" \
    "$(instructions callgrind "$data/$p.in" "$data/c_${p}_static")" >>"$data/instructions.txt"
  echo "dialogue $p packaged $(instructions callgrind "$data/$p.in" "$pkg/$p")" \
    "$(instructions callgrind "$data/$p.in" "$data/c_$p")" >>"$data/instructions.txt"
done
for kind in uniform mixed ten small failing long; do
  input=$data/$kind-1M.txt
  for kernel in "${kernels[@]}"; do
    [ "$kernel" != avx512 ] || continue
    echo "number $kind $kernel $(instructions cachegrind "$input" "$tools/tallyo_path" "$kernel")" \
      >>"$data/instructions.txt"
  done
  if [ "$kind" = uniform ] || [ "$kind" = mixed ]; then
    echo "number $kind scanf $(instructions cachegrind "$input" "$data/c_tallyo")" >>"$data/instructions.txt"
  fi
  echo "number $kind wc $(instructions cachegrind "$input" wc -l)" >>"$data/instructions.txt"
done

echo "micro-benchmarks" >&2
"$tools/reads_benchmark" --benchmark_min_time=0.3 --benchmark_format=json \
  >"$data/reads.json" 2>/dev/null

python3 bench/report.py "$data" "$rounds"
