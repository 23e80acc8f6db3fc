#!/usr/bin/env python3
"""kassiro.exe on a pseudo-terminal under wine, which gives it a real console there: the
password is never on the screen, the menu choice is echoed, the command processor's pause
takes one key, and after Ctrl-C at the password prompt the program ends and the terminal
has its echo back.

Usage: terminal.py KASSIRO.exe   (WINEPREFIX names the prefix to use)

wine ends the whole console on Ctrl-C, so that nothing can run in that console after it;
what a user sees afterwards is the terminal's own modes, which are checked here.
"""
import os
import pty
import re
import select
import signal
import sys
import termios
import time

# What wine's console draws around the text: cursor moves, erasures, cursor shown or hidden.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")
LIMIT = 60  # seconds for anything to show; wine starts slowly on a loaded machine


class Console:
    def __init__(self, program):
        env = dict(os.environ)
        env.pop("KASSIRO_CONFIG", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe("wine", ["wine", program], env)
        self.modes_at_start = termios.tcgetattr(self.fd)
        self.raw = b""
        self.status = None

    def screen(self):
        return CONTROL.sub(b"", self.raw).replace(b"\r", b"").decode(errors="replace")

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the other side is closed: the program ended
            return False
        self.raw += data
        return bool(data)

    def wait_for(self, text):
        end = time.monotonic() + LIMIT
        while text not in self.screen():
            if time.monotonic() > end or not self.read(0.2):
                return text in self.screen()
        return True

    def type(self, keys):
        os.write(self.fd, keys)

    # wine's console takes the terminal's input raw once it reads from it; until then the
    # terminal itself echoes what is typed, before any program could have turned echo off, as
    # on a POSIX terminal before a program changes its modes.
    def type_when_raw(self, keys):
        end = time.monotonic() + LIMIT
        while self.modes()[3] & termios.ECHO and time.monotonic() < end:
            self.read(0.05)
        self.type(keys)

    def ended(self):
        end = time.monotonic() + LIMIT
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = status
                return True
            self.read(0.2)
        return False

    def modes(self):
        return termios.tcgetattr(self.fd)

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def echo_and_lines(modes):
    return modes[3] & (termios.ECHO | termios.ICANON)


def visit(program, failures):
    console = Console(program)
    try:
        if not console.wait_for("Enter password:"):
            failures.append(f"visit: no password prompt: {console.screen()!r}")
            return
        console.type_when_raw(b"5807\r")
        if not console.wait_for("Your selection:"):
            failures.append(f"visit: no menu after the password: {console.screen()!r}")
            return
        console.type(b"2\r")
        if not console.wait_for("Remaining credit: 3000 Euros"):
            failures.append(f"visit: no credit shown: {console.screen()!r}")
            return
        if not console.wait_for("Press any key to continue"):
            failures.append(f"visit: no pause: {console.screen()!r}")
            return
        console.type(b"x")
        if not console.ended():
            failures.append("visit: one key did not end the pause")
            return
        screen = console.screen()
        if "5807" in screen:
            failures.append(f"visit: the password is on the screen: {screen!r}")
        if "Yourselection:2\n" not in screen.replace(" ", ""):
            failures.append(f"visit: the menu choice is not echoed: {screen!r}")
        if echo_and_lines(console.modes()) != echo_and_lines(console.modes_at_start):
            failures.append("visit: the terminal's echo and lines are not as they were")
    finally:
        console.close()


def interrupted(program, failures):
    console = Console(program)
    try:
        if not console.wait_for("Enter password:"):
            failures.append(f"Ctrl-C: no password prompt: {console.screen()!r}")
            return
        console.type_when_raw(b"12")
        console.type(b"\x03")
        if not console.ended():
            failures.append("Ctrl-C: the program did not end")
            return
        if "12" in console.screen():
            failures.append(f"Ctrl-C: the typing is on the screen: {console.screen()!r}")
        if echo_and_lines(console.modes()) != echo_and_lines(console.modes_at_start):
            failures.append("Ctrl-C: the terminal's echo and lines are not as they were")
    finally:
        console.close()


def main():
    program = sys.argv[1]
    failures = []
    visit(program, failures)
    interrupted(program, failures)
    for f in failures:
        print("FAILED:", f)
    print(f"{2 - len({f.split(':')[0] for f in failures})} of 2 cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
