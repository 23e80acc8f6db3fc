#!/usr/bin/env python3
"""Writes the benchmark inputs: random numbers of 1 to 7 digits, one a line."""
import random
import sys


def whole_numbers(path, count, seed=1):
    rng = random.Random(seed)
    with open(path, "w") as f:
        lines = []
        for _ in range(count):
            digits = rng.randint(1, 7)
            low = 1 if digits == 1 else 10 ** (digits - 1)
            lines.append(str(rng.randint(low, 10**digits - 1)))
            if len(lines) == 100000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")


def real_numbers(path, count, seed=2):
    rng = random.Random(seed)
    with open(path, "w") as f:
        lines = []
        for _ in range(count):
            whole = rng.randint(0, 99999)
            fraction = rng.randint(0, 999)
            sign = "-" if rng.random() < 0.5 else ""
            lines.append(f"{sign}{whole}.{fraction:03d}")
            if len(lines) == 100000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    {"whole": whole_numbers, "real": real_numbers}[kind](path, count)
