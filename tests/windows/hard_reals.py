#!/usr/bin/env python3
"""The real-number reads of a Windows program under wine against a table of hard cases.

Usage: hard_reals.py READ_REAL_BITS.exe TABLE   (WINEPREFIX names the prefix to use)
Each line of TABLE is a number and the bits of its correctly rounded float; the program
prints the bits of each number it reads.
"""
import os
import subprocess
import sys


def main():
    program, table = sys.argv[1], sys.argv[2]
    cases = []
    with open(table, encoding="ascii") as lines:
        for line in lines:
            if line.strip() and not line.startswith("#"):
                text, bits = line.split()
                cases.append((text, bits))
    given = "".join(text + "\n" for text, _ in cases)
    done = subprocess.run([os.environ.get("WINE", "wine"), program], input=given.encode(), capture_output=True,
                          timeout=120)
    read = done.stdout.decode().split()
    wrong = [f"{text}: read {got}, expected {bits}"
             for (text, bits), got in zip(cases, read) if got != bits]
    failures = list(wrong)
    if len(read) != len(cases):
        failures.append(f"{len(read)} numbers read of {len(cases)}")
    if done.returncode != 0:
        failures.append(f"exit status {done.returncode}")
    if failures and done.stderr.strip():
        failures.append("standard error: " + done.stderr.decode(errors="replace"))
    for failure in failures:
        print(failure)
    print(f"{len(read) - len(wrong)} of {len(cases)} cases read right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
