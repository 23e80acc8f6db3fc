#!/usr/bin/env python3
"""Transcript tests of a Windows program under wine: the dialogue texts with CR LF line ends,
then the command processor's pause prompt after all of the dialogue.

Usage: transcripts.py PROGRAM.exe NAME TABLE   (WINEPREFIX names the prefix to use)

TABLE is tests/data/transcripts.txt, which the Linux tests read too.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile


def quoted(text, at):
    """The string in quotes that starts at text[at], and where it ends."""
    escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
    out, i = [], at + 1
    while text[i] != '"':
        if text[i] != "\\":
            out.append(text[i])
            i += 1
        elif text[i + 1] == "x":
            out.append(chr(int(text[i + 2:i + 4], 16)))
            i += 4
        else:
            out.append(escapes[text[i + 1]])
            i += 2
    return "".join(out), i + 1


def pieces(text, texts):
    """Quoted strings and names of texts, name(argument) filling a text's {}, joined."""
    out, i = [], 0
    while i < len(text):
        if text[i].isspace():
            i += 1
        elif text[i] == '"':
            piece, i = quoted(text, i)
            out.append(piece)
        else:
            word = re.match(r"(\w+)(?:\(([^)]*)\))?", text[i:])
            out.append(texts[word[1]].replace("{}", word[2] or ""))
            i += word.end()
    return "".join(out)


def read_table(path):
    """The texts and cases of tests/data/transcripts.txt, the cases by program.

    Strings are kept as code points 0 to 255, one a byte, as the table writes them."""
    texts, cases, program = {}, {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                program = line[1:].split()[0]
            elif line.startswith('"'):
                given, end = quoted(line, 0)
                arrow, rest = line[end:].split(None, 1)
                assert arrow == "->", line
                cases.setdefault(program, []).append((given, pieces(rest, texts)))
            else:
                keyword, name, equals, rest = line.split(None, 3)
                assert keyword == "text" and equals == "=", line
                texts[name] = pieces(rest, texts)
    return texts, cases


# cmd's PAUSE: "Press any key to continue . . . " on Windows, "Press any key to continue... "
# under wine.
PAUSE = re.compile(r"Press any key to continue ?(\. ?){3}\s*\Z")


def run(program, text, env):
    """The exit status, the output, the program's lines on standard error, and wine's."""
    done = subprocess.run([os.environ.get("WINE", "wine"), program],
                          input=text.encode("latin-1"), capture_output=True, env=env,
                          timeout=120)
    # wine may say things of its own on standard error; the program says nothing there.
    lines = [line for line in done.stderr.decode(errors="replace").splitlines() if line.strip()]
    wine = [line for line in lines if line.startswith(("wine:", "wineserver:"))]
    errors = [line for line in lines if line not in wine]
    return done.returncode, done.stdout.decode("latin-1"), errors, wine


# A program that wine does not get to start, now and then on a loaded machine even with one
# server for the whole suite, leaves no output at all, nothing on standard error and exit
# status 1; every dialogue here prints something first. Such a run is tried again, twice at
# most, and said; a program that fails so every time fails the case.
TRIES = 3


def check(program, text, dialogue, env):
    for attempt in range(1, TRIES + 1):
        status, out, errors, wine = run(program, text, env)
        if out or errors or status == 0 or attempt == TRIES:
            break
        print(f"NOTE: input {text!r}: no output and exit status {status}, run again")
    expected = dialogue.replace("\n", "\r\n")
    problems = []
    if not out.startswith(expected):
        problems.append(f"output {out!r}, expected it to start with {expected!r}")
    elif not PAUSE.match(out[len(expected):]):
        problems.append(f"after the dialogue {out[len(expected):]!r}, expected the pause prompt")
    if status != 0:
        problems.append(f"exit status {status}")
    if errors:
        problems.append(f"standard error {errors!r}")
    if problems and wine:
        problems.append(f"wine said {wine!r}")
    return [f"input {text!r}: {p}" for p in problems]


def main():
    program, name, table = sys.argv[1], sys.argv[2], sys.argv[3]
    env = dict(os.environ, WINEDEBUG="-all")
    env.pop("KASSIRO_CONFIG", None)
    texts, table_cases = read_table(table)
    cases = [(text, dialogue, env) for text, dialogue in table_cases[name]]
    if name == "tallyo":
        # Long enough for runs of numbers read many at a time, in every form.
        cases.append((" ".join(str(n) for n in range(1, 5001)) + "\r\n0\r\n",
                      texts["sum"].replace("{}", "12502500"), env))
        forms = ["12", "+7", "0x1F", "010", "123456789", "2000000000"]
        cases.append(("\r\n".join(forms * 500) + " 0\n",
                      texts["sum"].replace("{}", str((12 + 7 + 31 + 8 + 123456789 + 2000000000) * 500)),
                      env))
    folder = tempfile.TemporaryDirectory()
    if name == "kassiro":
        other = os.path.join(folder.name, "other.conf")
        with open(other, "w") as f:
            f.write("expected_password = 42\r\n")
        os.chmod(other, 0o644)
        missing = os.path.join(folder.name, "missing.conf")
        cases += [
            ("42\n2\n", texts["greeting"] + texts["password"] + texts["menu"] + "\n" +
             texts["credit"].replace("{}", "3000") + texts["goodbye"],
             dict(env, KASSIRO_CONFIG=other)),
            ("5807\n", texts["greeting"] + f"[ERROR] Setting file {missing}: not found.\n",
             dict(env, KASSIRO_CONFIG=missing)),
        ]
    failures = []
    failed = 0
    # wine starts slowly; a few programs at once under one wine server keep the run short.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for found in pool.map(lambda c: check(program, *c), cases):
            failures += found
            failed += 1 if found else 0
    folder.cleanup()
    for f in failures:
        print("FAILED:", f)
    print(f"{len(cases) - failed} of {len(cases)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
