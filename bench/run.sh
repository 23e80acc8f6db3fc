#!/usr/bin/env bash
# Times tallyo beside a plain C loop of scanf("%i") and beside `wc -l`, in one run, on ten
# million random numbers of 1 to 7 digits, one a line, and prints the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
data=$root/bench/data
mkdir -p "$data"

if ! command -v hyperfine >/dev/null; then
  echo "installing hyperfine" >&2
  if [ "$(id -u)" = 0 ]; then apt-get update -qq && apt-get install -y -qq hyperfine >/dev/null
  else sudo apt-get update -qq && sudo apt-get install -y -qq hyperfine >/dev/null; fi
fi

cmake --preset default >/dev/null
cmake --build --preset default --target tallyo >/dev/null
cc -O2 -o "$data/scanf_sum" bench/scanf_sum.c

numbers=$data/whole-10M.txt
[ -s "$numbers" ] || python3 bench/generate.py whole "$numbers" 10000000

hyperfine --warmup 3 --runs "${RUNS:-20}" --export-json "$data/tallyo.json" \
  -n tallyo "build/bin/tallyo < $numbers" \
  -n scanf "$data/scanf_sum < $numbers" \
  -n "wc -l" "wc -l < $numbers" >&2

python3 - "$data/tallyo.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
t = runs["tallyo"]
print(f"tallyo on 10M numbers: {t * 1000:.1f} ms (median)")
print(f"  scanf(\"%i\") loop / tallyo: {runs['scanf'] / t:.1f} x")
print(f"  tallyo / wc -l:             {t / runs['wc -l']:.1f} x")
PY
