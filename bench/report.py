#!/usr/bin/env python3
"""The table of bench/run.sh (bench/README.md) from what it measured in DATA: hyperfine's
ROUNDS rounds of times (times-N.json), the instruction counts (instructions.txt) and the
micro-benchmarks (reads.json).

Usage: report.py DATA ROUNDS
"""
import json
import statistics
import sys

from markdown_table import print_table

data, rounds = sys.argv[1], int(sys.argv[2])
# CPU time, user and system: what a program costs, whatever else the machine is doing.
times = [{r["command"]: r["user"] + r["system"] for r in json.load(open(f"{data}/times-{i}.json"))["results"]}
         for i in range(1, rounds + 1)]
t = {name: statistics.median(round[name] for round in times) for name in times[0]}
ratio = lambda a, b: statistics.median(round[a] / round[b] for round in times)
ms = lambda s: f"{s * 1000:.1f} ms"


def speed(r):
    """Ours beside theirs, given their time over ours: "N x as fast" or "N x slower"."""
    return f"{r:.1f}x as fast" if r >= 1 else f"{1 / r:.1f}x slower"


rows = []
kinds = ("uniform", "mixed", "ten", "small", "failing", "long")
labels = {"uniform": "10M numbers", "mixed": "10M numbers of every form"}
for kind in kinds:
    ours = f"tallyo_{kind}"
    for c, label in ((f"c_tallyo_{kind}", "scanf(\"%i\") loop"),
                     (f"c_tallyo_static_{kind}", "scanf(\"%i\") loop, static")):
        if c in t:
            rows.append((f"tallyo, {labels[kind]}", ms(t[ours]), f"{label} {ms(t[c])}",
                         speed(ratio(c, ours))))
    kernels = [f"tallyo_{k}_{kind}" for k in ("avx512", "avx2", "sse4.1", "neon", "exact")]
    for name in [ours] + [n for n in kernels if n in t] + [f"floor_{kind}"]:
        what = "read() loop" if name.startswith("floor_") else \
            "tallyo (" + (name[len("tallyo_"):-len(kind) - 1] or "default") + ")"
        rows.append((f"{what} beside wc -l, {kind}", ms(t[name]),
                     "wc -l " + ms(t[f"wc_{kind}"]), f"{ratio(name, f'wc_{kind}'):.2f}x the time"))
counts = [line.split() for line in open(f"{data}/instructions.txt")]
per_number = {(c[1], c[2]): int(c[3]) / 1e6 for c in counts if c[0] == "number"}
for kind in kinds:
    for (k, kernel), n in per_number.items():
        if k != kind or kernel in ("scanf", "wc"):
            continue
        scanf = per_number.get((kind, "scanf"))
        rows.append((f"tallyo ({kernel}), instructions a number, {kind}", f"{n:.1f}",
                     (f"scanf loop {scanf:.0f}, " if scanf else "") + f"wc -l {per_number[(kind, 'wc')]:.1f}",
                     f"{scanf / n:.0f}x fewer than scanf" if scanf else f"{n / per_number[(kind, 'wc')]:.1f}x wc -l"))
for c, label in (("c_real_sum", "scanf(\"%f\") loop"), ("c_real_sum_static", "scanf(\"%f\") loop, static")):
    rows.append(("real read, 10M numbers", ms(t["real_sum"]), f"{label} {ms(t[c])}",
                 speed(ratio(c, "real_sum"))))
for build, name, c_label in (("static", "dialogue", "plain C static"),
                             ("packaged", "packaged", "plain C dynamic")):
    for p in ("kurvana", "tallyo", "kassiro"):
        rows.append((f"{p} dialogue, time, {build}", ms(t[f"{p}_{name}"]),
                     f"{c_label} " + ms(t[f"c_{p}_{name}"]),
                     f"{ratio(f'{p}_{name}', f'c_{p}_{name}'):.2f}x the time"))
for c in counts:
    if c[0] != "dialogue":
        continue
    _, p, build, ours, theirs = c
    c_label = "plain C static" if build == "static" else "plain C dynamic"
    rows.append((f"{p} dialogue, instructions, {build}", f"{int(ours):,}",
                 f"{c_label} {int(theirs):,}", f"{int(ours) / int(theirs):.2f}x the count"))
b = {r["name"]: r["real_time"] / 10000 for r in json.load(open(f"{data}/reads.json"))["benchmarks"]
     if "error_occurred" not in r}
for name in sorted(n for n in b if n.startswith("WholeTotal/")):
    rows.append((f"total ({name.split('/')[1]}) from memory", f"{b[name]:.1f} ns/number",
                 f"one by one {b['WholeRead']:.1f} ns", speed(b["WholeRead"] / b[name])))
for kind, ours in (("Whole", "WholeRead"), ("Real", "RealRead")):
    for other, label in (("Strtol" if kind == "Whole" else "Strtof", "strto" + ("l" if kind == "Whole" else "f")),
                         ("FromChars", "from_chars"), ("Sscanf", "sscanf, a line at a time")):
        name = kind + other
        rows.append((f"{kind.lower()} read from memory", f"{b[ours]:.1f} ns/number",
                     f"{label} {b[name]:.1f} ns", speed(b[name] / b[ours])))
print_table(("measure", "ours", "beside", "ratio"), rows)
