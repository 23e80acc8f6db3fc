#!/usr/bin/env python3
"""kassiro's setting checks on Windows, under wine: devices and pipes are refused at once,
never waited on; a file whose DACL lets Everyone write is refused; a path with characters
outside the code page is read; a control character in a path is shown escaped.

Usage: settings.py KASSIRO.exe SETTING_HELPER.exe   (WINEPREFIX names the prefix to use)
"""
import os
import subprocess
import sys
import tempfile
import time

GREETING = "Welcome to the ATM services!\n"
MENU = ("Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n"
        "4: Exit\nYour selection: ")
VISIT = (GREETING + "Enter password: " + MENU + "\nRemaining credit: 3000 Euros\n\n"
         "Thanks for using our services. Goodbye.\n\n")


def run(command, setting, text, env):
    """The first lines of the program's output, with LF line ends, and the seconds it took."""
    env = dict(env)
    if setting is not None:
        env["KASSIRO_CONFIG"] = setting
    start = time.monotonic()
    done = subprocess.run(["wine"] + command, input=text.encode(), capture_output=True, env=env,
                          timeout=60)
    seconds = time.monotonic() - start
    out = done.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    return done.returncode, out, seconds


def main():
    kassiro, helper = sys.argv[1], sys.argv[2]
    env = dict(os.environ, WINEDEBUG="-all", LANG="C.UTF-8")
    failures = []
    checks = 0

    def expect(what, condition, detail):
        nonlocal checks
        checks += 1
        if not condition:
            failures.append(f"{what}: {detail}")

    def refused(name, setting, complaints, command=None):
        status, out, seconds = run(command or [kassiro], setting, "42\n2\n", env)
        shown = setting if command is None else r"\\.\pipe\kassiro-setting-test"
        lines = [GREETING + f"[ERROR] Setting file {shown}{c}\n" for c in complaints]
        expect(name, any(out.startswith(line) for line in lines), f"output {out!r}")
        expect(name, "Enter password" not in out, "the menu was offered")
        expect(name, status == 0, f"exit status {status}")
        # Refused at once: even wine starts a program in well under this.
        expect(name, seconds < 15, f"took {seconds:.1f} s")

    # A device either opens and is no disk file, or cannot be opened without a console.
    device = [": not a regular file.", ": cannot be read (Input/output error)."]
    refused("COM1", "COM1", device)
    refused("CON", "CON", device)
    refused("NUL", "NUL", device)
    refused("a named pipe that never gives anything", None, [": not a regular file."],
            command=[helper, "serve-pipe", kassiro])
    refused("a pipe that does not exist", r"\\.\pipe\kassiro-nothing", [": not found."])

    with tempfile.TemporaryDirectory() as folder:
        unicode_folder = os.path.join(folder, "w\u00fc\u65e5")
        os.mkdir(unicode_folder)
        unicode_setting = os.path.join(unicode_folder, "kassiro.conf")
        with open(unicode_setting, "w", encoding="ascii") as f:
            f.write("expected_password = 42\r\n")
        status, out, _ = run([kassiro], unicode_setting, "42\n2\n", env)
        expect("a path outside the code page", out.startswith(VISIT), f"output {out!r}")

        refused("a folder", folder, [": not a regular file."])

        everyone = os.path.join(folder, "everyone.conf")
        with open(everyone, "w", encoding="ascii") as f:
            f.write("expected_password = 42\r\n")
        granted = subprocess.run(["wine", helper, "grant-everyone-write", everyone],
                                 capture_output=True, env=env, timeout=60).returncode
        expect("granting Everyone write access", granted == 0, f"status {granted}")
        refused("a file that Everyone may write", everyone,
                [": others than its owner may write to it."])

        control = os.path.join(folder, "x\x1b[2J")
        status, out, _ = run([kassiro], control, "", env)
        shown = os.path.join(folder, "x\\x1b[2J")
        expect("a control character in the path", out.startswith(
            GREETING + f"[ERROR] Setting file {shown}: not found.\n"), f"output {out!r}")

    for f in failures:
        print("FAILED:", f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
