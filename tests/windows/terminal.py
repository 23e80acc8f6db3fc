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
LIMIT = 120  # seconds for anything to show; wine starts slowly on a loaded machine


class Console:
    def __init__(self, program):
        env = dict(os.environ)
        env.pop("KASSIRO_CONFIG", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            wine = os.environ.get("WINE", "wine")
            os.execvpe(wine, [wine, program], env)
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


class Failed(Exception):
    pass


def expect(console, text, what):
    if not console.wait_for(text):
        raise Failed(f"{what}: {console.screen()!r}")


def expect_end(console, what):
    if not console.ended():
        raise Failed(what)


def visit(console):
    expect(console, "Enter password:", "no password prompt")
    console.type_when_raw(b"5807\r")
    expect(console, "Your selection:", "no menu after the password")
    console.type(b"2\r")
    expect(console, "Remaining credit: 3000 Euros", "no credit shown")
    expect(console, "Press any key to continue", "no pause")
    console.type(b"x")
    expect_end(console, "one key did not end the pause")
    screen = console.screen()
    problems = []
    if "5807" in screen:
        problems.append(f"the password is on the screen: {screen!r}")
    if "Yourselection:2\n" not in screen.replace(" ", ""):
        problems.append(f"the menu choice is not echoed: {screen!r}")
    return problems


def interrupted(console):
    expect(console, "Enter password:", "no password prompt")
    console.type_when_raw(b"12")
    console.type(b"\x03")
    expect_end(console, "the program did not end")
    if "12" in console.screen():
        return [f"the typing is on the screen: {console.screen()!r}"]
    return []


CASES = {"visit": visit, "Ctrl-C": interrupted}


def echo_and_lines(modes):
    return modes[3] & (termios.ECHO | termios.ICANON)


def main():
    program = sys.argv[1]
    failed = 0
    for name, case in CASES.items():
        console = Console(program)
        try:
            problems = case(console)
            if echo_and_lines(console.modes()) != echo_and_lines(console.modes_at_start):
                problems.append("the terminal's echo and lines are not as they were")
        except Failed as failure:
            problems = [str(failure)]
        finally:
            console.close()
        for p in problems:
            print(f"FAILED: {name}: {p}")
        failed += bool(problems)
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
