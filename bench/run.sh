#!/usr/bin/env bash
# Measures the programs beside plain C programs of the same dialogues (bench/c/), in one run,
# and prints one table of ratios:
#   - tallyo on ten million random numbers of 1 to 7 digits, one a line, and on ten million
#     numbers of every form, beside a scanf("%i") loop and beside `wc -l` on the same file,
#     with each way of reading runs of numbers that this CPU has;
#   - ten million real numbers read with the console library and with scanf("%f");
#   - each program's whole scripted dialogue, in time and in instructions (callgrind), built
#     as the default build is (static) beside the C program linked statically, and as the
#     Debian package has it (the system's C library) beside the C program linked as a user
#     links it (dynamically);
#   - the reads from memory beside strtol, std::from_chars and sscanf (Google Benchmark).
# Each C program is built both as a user builds it (dynamic) and statically, and every
# program's output is checked equal to its C counterpart's before anything is timed. The
# times are taken in ROUNDS interleaved rounds (default 5) of RUNS runs of each command
# (default 5); a ratio is the median of the rounds' ratios of medians.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
data=$root/bench/data
mkdir -p "$data"

need() { command -v "$1" >/dev/null || missing+=("$2"); }
missing=()
need hyperfine hyperfine
need valgrind valgrind
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

echo "building" >&2
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
cmake --preset package >/dev/null
cmake --build --preset package >/dev/null
bin=$root/build-bench/bin
pkg=$root/build-package/bin
for c in kurvana tallyo kassiro real_sum; do
  cc -O2 -o "$data/c_$c" "bench/c/$c.c"
  cc -O2 -static -o "$data/c_${c}_static" "bench/c/$c.c"
done

echo "generating inputs" >&2
for kind in whole mixed real; do
  file=$data/$kind-10M.txt
  [ "$file" -nt bench/generate.py ] || python3 bench/generate.py "$kind" "$file" 10000000
done
printf '0.5\n' >"$data/kurvana.in"
printf '3 4 0\n' >"$data/tallyo.in"
printf '5807\n1\n3000\n' >"$data/kassiro.in"
# The packaged kassiro looks in /etc; every kassiro here reads the same setting file.
export KASSIRO_CONFIG=$root/build-bench/etc/kassiro.conf

echo "checking outputs" >&2
same() {  # same INPUT PROGRAM...: every program prints the same on INPUT
  local first
  first=$("$2" <"$1")
  for p in "${@:3}"; do
    if [ "$("$p" <"$1")" != "$first" ]; then
      echo "$2 and $p differ on $1" >&2
      exit 1
    fi
  done
}
for p in kurvana tallyo kassiro; do
  same "$data/$p.in" "$bin/$p" "$pkg/$p" "$data/c_$p" "$data/c_${p}_static"
done
tallyo_paths=()
for path in avx2 sse4.1 portable; do
  if build-bench/bench/tallyo_path "$path" </dev/null >/dev/null 2>&1; then tallyo_paths+=("$path"); fi
done
for kind in whole mixed; do
  for path in "${tallyo_paths[@]}"; do
    if [ "$(build-bench/bench/tallyo_path "$path" <"$data/$kind-10M.txt")" != \
         "$("$data/c_tallyo" <"$data/$kind-10M.txt")" ]; then
      echo "tallyo ($path) and the C tallyo differ on $kind-10M.txt" >&2
      exit 1
    fi
  done
  same "$data/$kind-10M.txt" "$bin/tallyo" "$data/c_tallyo" "$data/c_tallyo_static"
done
same "$data/real-10M.txt" build-bench/bench/real_sum "$data/c_real_sum" "$data/c_real_sum_static"

echo "timing" >&2
commands=()
add() { commands+=(-n "$1" "$2"); }
for kind in whole mixed; do
  add "tallyo_$kind" "$bin/tallyo < $data/$kind-10M.txt"
  for path in "${tallyo_paths[@]}"; do
    add "tallyo_${path}_$kind" "build-bench/bench/tallyo_path $path < $data/$kind-10M.txt"
  done
  add "c_tallyo_$kind" "$data/c_tallyo < $data/$kind-10M.txt"
  add "c_tallyo_static_$kind" "$data/c_tallyo_static < $data/$kind-10M.txt"
  add "wc_$kind" "wc -l < $data/$kind-10M.txt"
done
add real_sum "build-bench/bench/real_sum < $data/real-10M.txt"
add c_real_sum "$data/c_real_sum < $data/real-10M.txt"
add c_real_sum_static "$data/c_real_sum_static < $data/real-10M.txt"
for p in kurvana tallyo kassiro; do
  add "${p}_dialogue" "$bin/$p < $data/$p.in"
  add "c_${p}_dialogue" "$data/c_${p}_static < $data/$p.in"
  add "${p}_packaged" "$pkg/$p < $data/$p.in"
  add "c_${p}_packaged" "$data/c_$p < $data/$p.in"
done
rounds=${ROUNDS:-5}
for round in $(seq 1 "$rounds"); do
  echo "round $round of $rounds" >&2
  hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$data/times-$round.json" \
    "${commands[@]}" >/dev/null
done

echo "counting instructions" >&2
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" 2>&1 >/dev/null |
    sed -n 's/.*refs: *//p' | tr -d ,
}
: >"$data/instructions.txt"
for p in kurvana tallyo kassiro; do
  echo "$p static $(instructions "$bin/$p" "$data/$p.in")" \
    "$(instructions "$data/c_${p}_static" "$data/$p.in")" >>"$data/instructions.txt"
  echo "$p packaged $(instructions "$pkg/$p" "$data/$p.in")" \
    "$(instructions "$data/c_$p" "$data/$p.in")" >>"$data/instructions.txt"
done

echo "micro-benchmarks" >&2
build-bench/bench/reads_benchmark --benchmark_min_time=0.3 --benchmark_format=json \
  >"$data/reads.json" 2>/dev/null

python3 - "$data" "$rounds" <<'PY'
import json, statistics, sys
data, rounds = sys.argv[1], int(sys.argv[2])
times = [{r["command"]: r["median"] for r in json.load(open(f"{data}/times-{i}.json"))["results"]}
         for i in range(1, rounds + 1)]
t = {name: statistics.median(round[name] for round in times) for name in times[0]}
ratio = lambda a, b: statistics.median(round[a] / round[b] for round in times)
ms = lambda s: f"{s * 1000:.1f} ms"


def speed(r):
    """Ours beside theirs, given their time over ours: "N x as fast" or "N x slower"."""
    return f"{r:.1f}x as fast" if r >= 1 else f"{1 / r:.1f}x slower"


rows = []
labels = {"whole": "10M numbers", "mixed": "10M numbers of every form"}
for kind in ("whole", "mixed"):
    ours = f"tallyo_{kind}"
    for c, label in ((f"c_tallyo_{kind}", "scanf(\"%i\") loop"),
                     (f"c_tallyo_static_{kind}", "scanf(\"%i\") loop, static")):
        rows.append((f"tallyo, {labels[kind]}", ms(t[ours]), f"{label} {ms(t[c])}",
                     speed(ratio(c, ours))))
    for name in [ours] + sorted(n for n in t if n.startswith("tallyo_") and n.endswith(kind)
                                and n != ours):
        way = name[len("tallyo_"):-len(kind) - 1] or "default"
        rows.append((f"tallyo ({way}) beside wc -l, {kind}", ms(t[name]),
                     "wc -l " + ms(t[f"wc_{kind}"]), f"{ratio(name, f'wc_{kind}'):.1f}x the time"))
for c, label in (("c_real_sum", "scanf(\"%f\") loop"), ("c_real_sum_static", "scanf(\"%f\") loop, static")):
    rows.append(("real read, 10M numbers", ms(t["real_sum"]), f"{label} {ms(t[c])}",
                 speed(ratio(c, "real_sum"))))
for build, name, c_label in (("static", "dialogue", "plain C static"),
                             ("packaged", "packaged", "plain C dynamic")):
    for p in ("kurvana", "tallyo", "kassiro"):
        rows.append((f"{p} dialogue, time, {build}", ms(t[f"{p}_{name}"]),
                     f"{c_label} " + ms(t[f"c_{p}_{name}"]),
                     f"{ratio(f'{p}_{name}', f'c_{p}_{name}'):.2f}x the time"))
for line in open(f"{data}/instructions.txt"):
    p, build, ours, c = line.split()
    c_label = "plain C static" if build == "static" else "plain C dynamic"
    rows.append((f"{p} dialogue, instructions, {build}", f"{int(ours):,}", f"{c_label} {int(c):,}",
                 f"{int(ours) / int(c):.2f}x the count"))
b = {r["name"]: r["real_time"] / 10000 for r in json.load(open(f"{data}/reads.json"))["benchmarks"]
     if "error_occurred" not in r}
for name in ("WholeRun/avx2", "WholeRun/sse41", "WholeRun/portable"):
    if name in b:
        rows.append((f"run read ({name.split('/')[1]}) from memory", f"{b[name]:.1f} ns/number",
                     f"one by one {b['WholeRead']:.1f} ns", speed(b["WholeRead"] / b[name])))
for kind, ours in (("Whole", "WholeRead"), ("Real", "RealRead")):
    for other, label in (("Strtol" if kind == "Whole" else "Strtof", "strto" + ("l" if kind == "Whole" else "f")),
                         ("FromChars", "from_chars"), ("Sscanf", "sscanf, a line at a time")):
        name = kind + other
        rows.append((f"{kind.lower()} read from memory", f"{b[ours]:.1f} ns/number",
                     f"{label} {b[name]:.1f} ns", speed(b[name] / b[ours])))
widths = [max(len(r[i]) for r in rows + [("measure", "ours", "beside", "ratio")]) for i in range(4)]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print(line(("measure", "ours", "beside", "ratio")))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY
