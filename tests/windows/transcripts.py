#!/usr/bin/env python3
"""Transcript tests of a Windows program under wine: the dialogue texts with CR LF line ends,
then the command processor's pause prompt after all of the dialogue.

Usage: transcripts.py PROGRAM.exe NAME   (WINEPREFIX names the prefix to use)
"""
import os
import re
import subprocess
import sys
import tempfile

GREETING = "Welcome to the ATM services!\n"
PASSWORD = "Enter password: "
MENU = ("Please enter your option: \n1: Withdraw money\n2: Consult credit\n"
        "3: View password\n4: Exit\nYour selection: ")
GOODBYE = "\nThanks for using our services. Goodbye.\n\n"

CASES = {
    "kurvana": [
        ("0.5\r\n", "Enter x value: y = 0.250000\n"),
        ("-2\n", "Enter x value: y = -1.000000\n"),
        ("-0.0001\r\n", "Enter x value: y = -0.000000\n"),
        ("0.99999994\n", "Enter x value: y = 1.000000\n"),
        ("2.5e-1", "Enter x value: y = 0.062500\n"),
        ("abc\r\n", "Enter x value: [ERROR] Not a number.\n"),
        ("", "Enter x value: [ERROR] No input.\n"),
    ],
    "tallyo": [
        ("3 4 0\r\n", "Sum: 7"),
        ("5\r\n10\r\n-1\r\n", "Sum: 15"),
        ("010 0x10 0\n", "Sum: 24"),
        ("5 08 3\n", "Sum: 5"),
        ("2147483647 2147483647 2 0\n", "Sum: 4294967296"),
        ("4 abc\n", "[ERROR] Not a whole number.\nSum: 4"),
        ("4 2147483648\n", "[ERROR] Number out of range.\nSum: 4"),
        ("1 2 3", "Sum: 6"),
        # Long enough for runs of numbers read many at a time, in every form.
        (" ".join(str(n) for n in range(1, 5001)) + "\r\n0\r\n", "Sum: 12502500"),
        ("\r\n".join(["12", "+7", "0x1F", "010", "123456789", "2000000000"] * 500) + " 0\n",
         "Sum: " + str((12 + 7 + 31 + 8 + 123456789 + 2000000000) * 500)),
    ],
    "kassiro": [
        ("1234\r\n", GREETING + PASSWORD + "[ERROR] Wrong password.\n"),
        ("5807\r\n1\r\n3000\r\n", GREETING + PASSWORD + MENU + "Enter amount to withdraw: "
         "[OK] Withdraw 3000 Euros. \nRemaining credit: 0 Euros\n" + GOODBYE),
        ("5807\n1\n3001\n", GREETING + PASSWORD + MENU + "Enter amount to withdraw: "
         "[ERROR] Insufficient credit.\nRemaining credit: 3000 Euros\n" + GOODBYE),
        ("0x16AF\n3\n", GREETING + PASSWORD + MENU + "\nThe password is: 5807\n" + GOODBYE),
        ("5807\n1\n-5\n", GREETING + PASSWORD + MENU + "Enter amount to withdraw: "
         "[ERROR] Invalid amount.\nRemaining credit: 3000 Euros\n" + GOODBYE),
        ("5807\n9\n", GREETING + PASSWORD + MENU + "\nEnd of transaction.\n" + GOODBYE),
    ],
}

# cmd's PAUSE: "Press any key to continue . . . " on Windows, "Press any key to continue... "
# under wine.
PAUSE = re.compile(r"Press any key to continue ?(\. ?){3}\s*\Z")


def run(program, text, env):
    done = subprocess.run(["wine", program], input=text.encode(), capture_output=True,
                          env=env, timeout=60)
    # wine may say things of its own on standard error; the program says nothing there.
    errors = [line for line in done.stderr.decode(errors="replace").splitlines()
              if line.strip() and not line.startswith(("wine:", "wineserver:"))]
    return done.returncode, done.stdout.decode(errors="replace"), errors


def check(program, text, dialogue, env, failures):
    status, out, errors = run(program, text, env)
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
    for p in problems:
        failures.append(f"input {text!r}: {p}")


def main():
    program, name = sys.argv[1], sys.argv[2]
    env = dict(os.environ, WINEDEBUG="-all")
    env.pop("KASSIRO_CONFIG", None)
    failures = []
    for text, dialogue in CASES[name]:
        check(program, text, dialogue, env, failures)
    if name == "kassiro":
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "other.conf")
            with open(other, "w") as f:
                f.write("expected_password = 42\r\n")
            os.chmod(other, 0o644)
            check(program, "42\n2\n", GREETING + PASSWORD + MENU +
                  "\nRemaining credit: 3000 Euros\n" + GOODBYE,
                  dict(env, KASSIRO_CONFIG=other), failures)
            missing = os.path.join(folder, "missing.conf")
            check(program, "5807\n", GREETING + f"[ERROR] Setting file {missing}: not found.\n",
                  dict(env, KASSIRO_CONFIG=missing), failures)
    for f in failures:
        print("FAILED:", f)
    cases = len(CASES[name]) + (2 if name == "kassiro" else 0)
    print(f"{cases - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
