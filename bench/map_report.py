#!/usr/bin/env python3
"""Prints bench/map.sh's table from its rounds: for each input and way to its bytes, the
time, beside `wc -l` and beside read(); a ratio is the median of the rounds' ratios of CPU
time (user and system).

Usage: map_report.py DATA ROUNDS WAY... -- KIND...
"""
import sys

from markdown_table import print_table
from rounds import CpuRounds


def main():
    data, rounds = sys.argv[1], int(sys.argv[2])
    split = sys.argv.index("--")
    ways, kinds = sys.argv[3:split], sys.argv[split + 1:]
    times = CpuRounds(data, "map", rounds)
    ratio, ms = times.ratio, times.ms

    head = ("input", "way", "time", "÷ wc -l", "÷ read()")
    rows = []
    for kind in kinds:
        for way in ways:
            name = f"{way}_{kind}"
            rows.append((kind, way, f"{ms(name):.1f} ms", f"{ratio(name, f'wc_{kind}'):.2f}x",
                         f"{ratio(name, f'read_{kind}'):.2f}x"))
    print_table(head, rows)


if __name__ == "__main__":
    main()
