#!/usr/bin/env bash
# Whether a regular file read by mapping it would cost less than read(): on ten million
# numbers of two kinds that bench/generate.py writes (uniform, ten), bench/c/map_floor.c's
# four ways to the file's bytes (read() into 256 KiB, as tallyo reads; mmap, with
# MADV_SEQUENTIAL or not; mmap with MAP_POPULATE), each with one look at every 64th byte,
# beside `wc -l`. Every command's output is checked equal first. The times (CPU time, user and
# system) are taken in ROUNDS interleaved rounds (default 7), each in an order of its own, of
# RUNS runs of each command (default 5); a ratio is the median of the rounds' ratios
# (bench/map_report.py).
#
# Everything it writes goes into build-bench/; it installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=bench/common.sh
. bench/common.sh
need hyperfine hyperfine
need python3 python3
need cc gcc
stop_if_missing

data=build-bench/data
mkdir -p "$data"
cc -O2 -o "$data/c_map_floor" bench/c/map_floor.c

echo "generating inputs" >&2
kinds=(uniform ten)
ten_million "$data" "${kinds[@]}"

ways=(read map sequential populate)
echo "checking outputs" >&2
for kind in "${kinds[@]}"; do
  variants=()
  for way in "${ways[@]}"; do variants+=("$data/c_map_floor $way"); done
  same "$data/$kind-10M.txt" "${variants[@]}"
done

echo "timing" >&2
for kind in "${kinds[@]}"; do
  add "wc_$kind" "wc -l < $data/$kind-10M.txt"
  for way in "${ways[@]}"; do
    add "${way}_$kind" "$data/c_map_floor $way < $data/$kind-10M.txt"
  done
done
rounds=${ROUNDS:-7}
timed_rounds "$rounds" "${RUNS:-5}" "$data/map"

python3 bench/map_report.py "$data" "$rounds" "${ways[@]}" -- "${kinds[@]}"
