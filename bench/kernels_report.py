#!/usr/bin/env python3
"""Prints bench/kernels.sh's table from its rounds: for each input and kernel, the time of
the kernel of this tree and of the commit OLD, each beside `wc -l`, and the one beside the
other; then, for each input, a bare read() loop beside `wc -l`; a ratio is the median of the
rounds' ratios of CPU time (user and system).

Usage: kernels_report.py DATA ROUNDS OLD KERNEL... -- KIND...
"""
import sys

from markdown_table import print_table
from rounds import CpuRounds


def main():
    data, rounds, old = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    split = sys.argv.index("--")
    kernels, kinds = sys.argv[4:split], sys.argv[split + 1:]
    times = CpuRounds(data, "kernels", rounds)
    ratio, ms = times.ratio, times.ms

    head = ("input", "kernel", "now", f"{old}", "wc -l", "now ÷ wc -l", f"{old} ÷ wc -l",
            f"now ÷ {old}")
    rows = []
    for kind in kinds:
        for kernel in kernels:
            new, was, wc = f"new_{kernel}_{kind}", f"old_{kernel}_{kind}", f"wc_{kind}"
            rows.append((kind, kernel, f"{ms(new):.1f} ms", f"{ms(was):.1f} ms",
                         f"{ms(wc):.1f} ms", f"{ratio(new, wc):.2f}x", f"{ratio(was, wc):.2f}x",
                         f"{ratio(new, was):.2f}x"))
    print_table(head, rows)
    floors = ", ".join(f"{kind} {ratio(f'floor_{kind}', f'wc_{kind}'):.2f}x" for kind in kinds)
    print(f"\nread() alone ÷ wc -l: {floors}")


if __name__ == "__main__":
    main()
