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

# The wine that CMake found, and how long any run may take on a loaded machine.
WINE = os.environ.get("WINE", "wine")
LIMIT = 120
GREETING = "Welcome to the ATM services!\n"
MENU = ("Please enter your option: \n1: Withdraw money\n2: Consult credit\n3: View password\n"
        "4: Exit\nYour selection: ")
VISIT = (GREETING + "Enter password: " + MENU + "\nRemaining credit: 3000 Euros\n\n"
         "Thanks for using our services. Goodbye.\n\n")


def run(command, setting, text, env):
    """The program's exit status (None where it did not end), its output with LF line ends,
    and what wine and the program wrote on standard error."""
    env = dict(env)
    if setting is not None:
        env["KASSIRO_CONFIG"] = setting
    try:
        done = subprocess.run([WINE] + command, input=text.encode(), capture_output=True,
                              env=env, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return None, "", f"still running after {LIMIT} s"
    out = done.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n")
    return done.returncode, out, done.stderr.decode(errors="replace")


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
        # A setting that would block the read (a pipe that never gives anything) shows as a
        # program still running at the limit.
        status, out, errors = run(command or [kassiro], setting, "42\n2\n", env)
        shown = setting if command is None else r"\\.\pipe\kassiro-setting-test"
        lines = [GREETING + f"[ERROR] Setting file {shown}{c}\n" for c in complaints]
        expect(name, any(out.startswith(line) for line in lines),
               f"output {out!r}, standard error {errors!r}")
        expect(name, "Enter password" not in out, "the menu was offered")
        expect(name, status == 0, f"exit status {status}")

    # A device is no file, whether it opens (NUL) or not (the console's devices without a
    # console, a port that is not there); so is a named pipe, busy or not.
    not_regular = [": not a regular file."]
    for device in ("COM1", "CON", "CONIN$", "CONOUT$", "NUL", r"\\.\CON"):
        refused(device, device, not_regular)
    refused("a named pipe that never gives anything", None, not_regular,
            command=[helper, "serve-pipe", kassiro])
    refused("a named pipe that is busy", None, not_regular,
            command=[helper, "serve-busy-pipe", kassiro])
    refused("a pipe that does not exist", r"\\.\pipe\kassiro-nothing", [": not found."])

    with tempfile.TemporaryDirectory() as folder:
        unicode_folder = os.path.join(folder, "w\u00fc\u65e5")
        os.mkdir(unicode_folder)
        unicode_setting = os.path.join(unicode_folder, "kassiro.conf")
        with open(unicode_setting, "w", encoding="ascii") as f:
            f.write("expected_password = 42\r\n")
        status, out, errors = run([kassiro], unicode_setting, "42\n2\n", env)
        expect("a path outside the code page", out.startswith(VISIT),
               f"output {out!r}, standard error {errors!r}")

        refused("a folder", folder, [": not a regular file."])

        everyone = os.path.join(folder, "everyone.conf")
        with open(everyone, "w", encoding="ascii") as f:
            f.write("expected_password = 42\r\n")
        granted = subprocess.run([WINE, helper, "grant-everyone-write", everyone],
                                 capture_output=True, env=env, timeout=60).returncode
        expect("granting Everyone write access", granted == 0, f"status {granted}")
        refused("a file that Everyone may write", everyone,
                [": others than its owner may write to it."])

        control = os.path.join(folder, "x\x1b[2J")
        status, out, errors = run([kassiro], control, "", env)
        shown = os.path.join(folder, "x\\x1b[2J")
        expect("a control character in the path", out.startswith(
            GREETING + f"[ERROR] Setting file {shown}: not found.\n"),
               f"output {out!r}, standard error {errors!r}")

    for f in failures:
        print("FAILED:", f)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
