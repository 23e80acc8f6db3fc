#!/usr/bin/env python3
"""Writes a benchmark input, one number a line: `whole` numbers of 1 to 7 digits, or `real`
numbers of up to five digits before the point and three after it.

Usage: generate.py whole|real PATH COUNT
"""
import random
import sys


def whole(rng):
    digits = rng.randint(1, 7)
    low = 1 if digits == 1 else 10 ** (digits - 1)
    return str(rng.randint(low, 10**digits - 1))


def real(rng):
    sign = "-" if rng.random() < 0.5 else ""
    return f"{sign}{rng.randint(0, 99999)}.{rng.randint(0, 999):03d}"


def write(path, count, number, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for start in range(0, count, 100000):
            lines = [number(rng) for _ in range(min(100000, count - start))]
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    write(path, count, {"whole": whole, "real": real}[kind], {"whole": 1, "real": 2}[kind])
