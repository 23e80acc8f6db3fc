#!/usr/bin/env python3
"""The tests that a CI run skipped, and why.

  skipped.py collect WORKFLOW CTEST_OUTPUT LAST_TEST_LOG >>LIST
      appends a line "WORKFLOW<TAB>TEST<TAB>REASON" for each test that ctest's output lists
      as skipped, with the reason that the test printed (LastTest.log holds its output);
  skipped.py judge LIST
      prints every skipped test with its reason, and fails (status 1) unless each was
      skipped because it needs root and this run is not root's, or cannot run under an
      emulator. A test skipped for a missing
      tool names its Debian package, which is named here again.
"""
import os
import re
import sys

SKIPPED = re.compile(r"^\s*\d+ - (.+?) \(Skipped\)\s*$")


def skipped_names(ctest_output):
    with open(ctest_output, encoding="utf-8", errors="replace") as f:
        return [m.group(1) for m in map(SKIPPED.match, f) if m]


def outputs(last_test_log):
    """Each test's output in LastTest.log, by name."""
    found = {}
    name, lines, inside = None, [], False
    with open(last_test_log, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"^\d+/\d+ Test: (.+)$", line)
            if m:
                name, lines, inside = m.group(1), [], False
            elif line == "Output:":
                inside = None  # the rule of dashes comes first
            elif inside is None and line.startswith("-----"):
                inside = True
            elif inside and line == "<end of output>":
                found[name] = lines
                inside = False
            elif inside:
                lines.append(line)
    return found


def reason(lines):
    for line in lines:
        m = re.search(r"skipped: (.+)", line, re.IGNORECASE)
        if m:
            return m.group(1).strip()
    # GoogleTest: "file:line: Skipped", the message, then "[  SKIPPED ] ...".
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for after in lines[i + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                if after.strip():
                    message.append(after.strip())
            if message:
                return " ".join(message)
    return "no reason given"


def collect(workflow, ctest_output, last_test_log):
    names = skipped_names(ctest_output)
    found = outputs(last_test_log) if names and os.path.exists(last_test_log) else {}
    for name in names:
        print(f"{workflow}\t{name}\t{reason(found.get(name, []))}")
    return 0


def judge(listing):
    with open(listing, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t", 2) for line in f if line.strip()]
    if not rows:
        print("CI: no test was skipped")
        return 0
    root = os.geteuid() == 0
    packages, other = [], 0
    print(f"CI: {len(rows)} tests skipped:")
    for workflow, name, why in rows:
        # A test that cannot run under an emulator (ptrace under qemu-user) says so, and is
        # run by the native builds.
        allowed = ("needs root" in why and not root) or "cannot run under an emulator" in why
        print(f"  [{workflow}] {name}: {why}" + ("" if allowed else "  <- not allowed"))
        if allowed:
            continue
        named = re.findall(r"Debian packages? ([A-Za-z0-9.+-]+)", why)
        if "needs root" in why:
            other += 1  # root's own run: the test should have run
        elif "missing" in why and named:
            packages += [p for p in named if p not in packages]
        else:
            other += 1
    if packages:
        print("CI: tests were skipped for a missing tool; install Debian's " + " ".join(packages))
    if other:
        print(f"CI: {other} tests were skipped that had to run here (not for a missing tool)")
    if packages or other:
        return 1
    print("CI: every skipped test cannot run under an emulator, or needs root and this run is "
          "not root's")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "collect":
        sys.exit(collect(*sys.argv[2:]))
    if len(sys.argv) == 3 and sys.argv[1] == "judge":
        sys.exit(judge(sys.argv[2]))
    sys.exit(__doc__)
