#!/usr/bin/env python3
"""Prints bench/threads.sh's table from its rounds: each ratio is the median of the rounds'
ratios, in wall time (the median of a round's runs) and in CPU time (user and system, every
thread, their mean over a round's runs).

Usage: threads_report.py DATA ROUNDS CPUS SIZE...
"""
import json
import os
import statistics
import sys

from markdown_table import print_table


def load(data, rounds):
    runs = []
    for r in range(1, rounds + 1):
        with open(os.path.join(data, f"threads-{r}.json"), encoding="utf-8") as f:
            runs.append({x["command"]: x for x in json.load(f)["results"]})
    return runs


def ratio(runs, a, b, cpu):
    def time(x):
        return x["user"] + x["system"] if cpu else x["median"]

    return statistics.median(time(r[a]) / time(r[b]) for r in runs)


def ms(runs, a, cpu=False):
    return 1000 * statistics.median(
        (r[a]["user"] + r[a]["system"]) if cpu else r[a]["median"] for r in runs)


def main():
    data, rounds, cpus, sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    runs = load(data, rounds)
    rows = []

    def row(what, a, b, beside):
        rows.append((what, f"{ms(runs, a):.1f} ms", f"{ms(runs, a, True):.1f} ms",
                     f"{beside} {ms(runs, b):.1f} ms", f"{ratio(runs, a, b, False):.2f}x",
                     f"{ratio(runs, a, b, True):.2f}x"))

    for kind in ("uniform", "ten", "mixed"):
        row(f"tallyo, {cpus} CPUs, {kind}", f"all_{kind}", f"wc_{kind}", "wc -l")
        row(f"one thread, {kind}", f"one_{kind}", f"wc_{kind}", "wc -l")
        row(f"tallyo, {cpus} CPUs, {kind}", f"all_{kind}", f"one_{kind}", "one thread")
    for n in (2, 4, 8, 12):
        row(f"{n} CPUs, uniform", f"cpus{n}_uniform", "one_uniform", "one thread")
    for mib in sizes:
        row(f"parts forced, {cpus} CPUs, {mib} MiB", f"forced_{mib}", f"unforced_{mib}",
            "one thread")
        row(f"tallyo, {cpus} CPUs, {mib} MiB", f"all_{mib}", f"before_{mib}", "the old program")
    row("tallyo, uniform through a pipe", "pipe", "pipe_before", "the old program")

    head = ("measure", "wall", "CPU", "beside (wall)", "wall ratio", "CPU ratio")
    print_table(head, rows)


if __name__ == "__main__":
    main()
