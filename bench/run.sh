#!/usr/bin/env bash
# Measures the programs beside plain C programs of the same dialogues (bench/c/), in one run,
# and prints one table of ratios:
#   - tallyo on ten million random numbers of 1 to 7 digits, one a line, beside a scanf("%i")
#     loop and beside `wc -l` on the same file;
#   - ten million real numbers read with the console library and with scanf("%f");
#   - each program's whole scripted dialogue, in time and in instructions (callgrind), built
#     as the default build is (static) beside the C program linked statically, and as the
#     Debian package has it (the system's C library) beside the C program linked as a user
#     links it (dynamically);
#   - the reads from memory beside strtol, std::from_chars and sscanf (Google Benchmark).
# RUNS sets hyperfine's runs per command (default 20).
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
[ -s "$data/whole-10M.txt" ] || python3 bench/generate.py whole "$data/whole-10M.txt" 10000000
[ -s "$data/real-10M.txt" ] || python3 bench/generate.py real "$data/real-10M.txt" 10000000
printf '0.5\n' >"$data/kurvana.in"
printf '3 4 0\n' >"$data/tallyo.in"
printf '5807\n1\n3000\n' >"$data/kassiro.in"
# The packaged kassiro looks in /etc; every kassiro here reads the same setting file.
export KASSIRO_CONFIG=$root/build-bench/etc/kassiro.conf

echo "checking outputs" >&2
for p in kurvana tallyo kassiro; do
  for ours in "$bin/$p" "$pkg/$p"; do
    for c in "$data/c_$p" "$data/c_${p}_static"; do
      if [ "$("$ours" <"$data/$p.in")" != "$("$c" <"$data/$p.in")" ]; then
        echo "$ours and $c differ on $data/$p.in" >&2
        exit 1
      fi
    done
  done
done

echo "timing" >&2
hyperfine --warmup 3 --runs "${RUNS:-20}" --export-json "$data/times.json" \
  -n tallyo "$bin/tallyo < $data/whole-10M.txt" \
  -n c_tallyo "$data/c_tallyo < $data/whole-10M.txt" \
  -n wc "wc -l < $data/whole-10M.txt" \
  -n real_sum "build-bench/bench/real_sum < $data/real-10M.txt" \
  -n c_real_sum "$data/c_real_sum < $data/real-10M.txt" \
  -n kurvana_dialogue "$bin/kurvana < $data/kurvana.in" \
  -n c_kurvana_dialogue "$data/c_kurvana_static < $data/kurvana.in" \
  -n tallyo_dialogue "$bin/tallyo < $data/tallyo.in" \
  -n c_tallyo_dialogue "$data/c_tallyo_static < $data/tallyo.in" \
  -n kassiro_dialogue "$bin/kassiro < $data/kassiro.in" \
  -n c_kassiro_dialogue "$data/c_kassiro_static < $data/kassiro.in" \
  -n kurvana_packaged "$pkg/kurvana < $data/kurvana.in" \
  -n c_kurvana_packaged "$data/c_kurvana < $data/kurvana.in" \
  -n tallyo_packaged "$pkg/tallyo < $data/tallyo.in" \
  -n c_tallyo_packaged "$data/c_tallyo < $data/tallyo.in" \
  -n kassiro_packaged "$pkg/kassiro < $data/kassiro.in" \
  -n c_kassiro_packaged "$data/c_kassiro < $data/kassiro.in" >&2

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

python3 - "$data" <<'PY'
import json, sys
data = sys.argv[1]
t = {r["command"]: r["median"] for r in json.load(open(f"{data}/times.json"))["results"]}
ms = lambda s: f"{s * 1000:.1f} ms"


def speed(ours, theirs):
    """How ours compares in speed, given both times: "N x as fast" or "N x slower"."""
    return f"{theirs / ours:.1f}x as fast" if theirs >= ours else f"{ours / theirs:.1f}x slower"


rows = [
    ("tallyo, 10M numbers", ms(t["tallyo"]), "scanf(\"%i\") loop " + ms(t["c_tallyo"]),
     speed(t["tallyo"], t["c_tallyo"])),
    ("tallyo beside wc -l", ms(t["tallyo"]), "wc -l " + ms(t["wc"]),
     f"{t['tallyo'] / t['wc']:.1f}x the time"),
    ("real read, 10M numbers", ms(t["real_sum"]), "scanf(\"%f\") loop " + ms(t["c_real_sum"]),
     speed(t["real_sum"], t["c_real_sum"])),
]
for build, name, c_label in (("static", "dialogue", "plain C static"),
                             ("packaged", "packaged", "plain C dynamic")):
    for p in ("kurvana", "tallyo", "kassiro"):
        ours, c = t[f"{p}_{name}"], t[f"c_{p}_{name}"]
        rows.append((f"{p} dialogue, time, {build}", ms(ours), f"{c_label} " + ms(c),
                     f"{ours / c:.2f}x the time"))
for line in open(f"{data}/instructions.txt"):
    p, build, ours, c = line.split()
    c_label = "plain C static" if build == "static" else "plain C dynamic"
    rows.append((f"{p} dialogue, instructions, {build}", f"{int(ours):,}", f"{c_label} {int(c):,}",
                 f"{int(ours) / int(c):.2f}x the count"))
b = {r["name"]: r["real_time"] / 10000 for r in json.load(open(f"{data}/reads.json"))["benchmarks"]}
for kind, ours in (("Whole", "WholeRead"), ("Real", "RealRead")):
    for other, label in (("Strtol" if kind == "Whole" else "Strtof", "strto" + ("l" if kind == "Whole" else "f")),
                         ("FromChars", "from_chars"), ("Sscanf", "sscanf")):
        name = kind + other
        rows.append((f"{kind.lower()} read from memory", f"{b[ours]:.1f} ns/number",
                     f"{label} {b[name]:.1f} ns", speed(b[ours], b[name])))
widths = [max(len(r[i]) for r in rows + [("measure", "ours", "beside", "ratio")]) for i in range(4)]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print(line(("measure", "ours", "beside", "ratio")))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
PY
