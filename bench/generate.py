#!/usr/bin/env python3
"""Writes a benchmark input, one number a line: `uniform` whole numbers drawn evenly from 1
to 2,000,000; `mixed` whole numbers in every form (signs, hexadecimal, octal, 9 and 10 digits, CR LF and tab
separators), none of them zero or negative; `ten` ten-digit numbers from 2,000,000,000 to
2^31 - 1; `small` numbers from 1 to 9; `failing` numbers drawn as `uniform`'s, every fifth
an octal number of twelve digits with its leading zeros, so that no chunk that the run
kernels read at once is plain, and each takes the mixed chunk's longest words; `long` the
same with octal numbers of twenty digits, longer than the converter takes, so that no chunk
is read at once but where the words are place sums (AVX-512); or `real` numbers, mostly of up to five digits
before the point and three after it, with one in eight in a form of the general path (an
exponent, or many digits).

Usage: generate.py uniform|mixed|ten|small|failing|long|real PATH COUNT
"""
import random
import sys


def uniform(rng):
    return str(rng.randint(1, 2000000))


def mixed(rng):
    value = rng.randint(1, 2000000)
    form = rng.randrange(16)
    if form == 0:
        text = f"+{value}"
    elif form == 1:
        text = f"0x{value:x}"
    elif form == 2:
        text = f"0{value:o}"
    elif form == 3:
        text = str(rng.randint(100000000, 999999999))
    elif form == 4:
        text = str(rng.randint(1000000000, 2147483647))
    else:
        text = str(value)
    return text + rng.choice(["", "", "\r", "\t"])


def ten(rng):
    return str(rng.randint(2000000000, 2147483647))


def small(rng):
    return str(rng.randint(1, 9))


def failing(rng):
    value = rng.randint(1, 2000000)
    return f"0{value:011o}" if rng.randrange(5) == 0 else str(value)


def long(rng):
    value = rng.randint(1, 2000000)
    return f"0{value:019o}" if rng.randrange(5) == 0 else str(value)


def real(rng):
    sign = "-" if rng.random() < 0.5 else ""
    form = rng.randrange(8)
    if form == 0:
        return f"{sign}{rng.randint(1, 99999)}.{rng.randint(0, 999):03d}e{rng.randint(-30, 30)}"
    if form == 1:
        return f"{sign}{rng.randint(0, 99999)}.{rng.randint(0, 10**12 - 1):012d}"
    return f"{sign}{rng.randint(0, 99999)}.{rng.randint(0, 999):03d}"


def write(path, count, number, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for start in range(0, count, 100000):
            lines = [number(rng) for _ in range(min(100000, count - start))]
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    kind, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    write(path, count, {"uniform": uniform, "mixed": mixed, "real": real, "ten": ten,
                        "small": small, "failing": failing, "long": long}[kind],
          {"uniform": 1, "mixed": 3, "real": 2, "ten": 4, "small": 5, "failing": 6, "long": 7}[kind])
