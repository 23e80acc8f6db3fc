#!/usr/bin/env python3
"""The examples in README.md and the man pages show the programs' texts byte for byte: every
text that ends in a blank (a prompt, "[OK] Withdraw %i Euros. ", the pause) keeps its blank
in them, whatever follows it on the line.

Usage: examples_check.py SOURCE
"""
import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])

# The texts of the dialogues (tests/data/transcripts.txt) and the pause's prompt.
texts = []
for line in (source / "tests/data/transcripts.txt").read_text().splitlines():
    if line.startswith("text "):
        for quoted in re.findall(r'"((?:[^"\\]|\\.)*)"', line):
            texts += quoted.encode().decode("unicode_escape").split("\n")
pause = re.search(r'pause_prompt = "([^"]*)"',
                  (source / "console/src/posix/console.cpp").read_text()).group(1)
texts.append(pause)
# Each text that ends in a blank, as a pattern: {} stands for a number.
ending = sorted({t for t in texts if t.endswith(" ") and t.strip()})
patterns = [re.compile(re.escape(t.rstrip()).replace(r"\{\}", r"-?[0-9]+"))
            for t in ending]
pattern_texts = dict(zip(patterns, ending))


def examples():
    """(file, line number, line) of every line of an example."""
    readme = source / "README.md"
    for number, line in enumerate(readme.read_text().splitlines(), 1):
        if line.startswith("    "):
            yield readme.name, number, line[4:]
    for page in sorted((source / "man").glob("*.1")):
        inside = False
        for number, line in enumerate(page.read_text().splitlines(), 1):
            if line == ".nf":
                inside = True
            elif line == ".fi":
                inside = False
            elif inside:
                yield f"man/{page.name}", number, line


failures = []
seen = 0
for name, number, line in examples():
    for pattern in patterns:
        for match in pattern.finditer(line):
            seen += 1
            if match.end() == len(line) or line[match.end()] != " ":
                failures.append(f"{name}:{number}: {line!r} drops the blank of "
                                f"{pattern_texts[pattern]!r}")
if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
if seen == 0:
    print("FAILED: no text that ends in a blank found in the examples")
    sys.exit(1)
print(f"{seen} texts in the examples keep their blanks")
