#pragma once

#include <signal.h>
#include <termios.h>

namespace console::posix {

// True when the program may use the terminal on `fd` now: the terminal's foreground process
// group is the program's, or the terminal offers it no job control at all (it is not the
// program's controlling terminal, or the program has none).
bool in_front(int fd);

// What a TerminalModes does to the modes it finds.
struct ModeChange {
  tcflag_t lflag_off = 0;
  tcflag_t lflag_on = 0;
  bool one_key = false;  // a read returns each byte as it comes (VMIN 1, VTIME 0)
  // What is typed is a secret: what was typed before is dropped each time the modes are set,
  // and what was typed so far whenever a signal makes the program give the terminal back.
  bool secret = false;
};

// Changes the modes of the terminal on `fd` and puts back exactly the modes it found, whatever
// happens.
//
// The modes are read, and changed, only while the program is in front (in_front()): a program
// started in the background changes them when a continue brings it to the front, and puts back
// the modes it found then. After every continue in front the modes are read again: where they
// are still the changed ones, nobody else has used the terminal; otherwise (someone else had
// it, and set their own) they are taken as the ones to put back, changed again, and
// take_restarted() tells the owner to show again what it showed. Setting and putting back
// never wait for output to drain, so that output stopped by XOFF keeps nothing from ending.
//
// While one exists, every signal whose default action ends or stops the program, and that was
// not ignored at the start, is caught (all but SIGKILL and SIGSTOP, which cannot be): the
// modes are put back first, then the signal is raised again with its default action, so that
// the parent sees the real reason. Only one may exist at a time.
class TerminalModes {
 public:
  TerminalModes(int fd, const ModeChange& change) noexcept;
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // False when `fd` is no terminal: then nothing was changed and nothing will be.
  bool ok() const noexcept { return ok_; }
  // True while the terminal holds the changed modes.
  bool applied() const noexcept;
  // The modes found, to be put back; valid once applied.
  const termios& saved() const noexcept;

  // True once after each continue after which the modes were set anew.
  bool take_restarted() noexcept;

 private:
  bool ok_ = false;
};

// The signals that TerminalModes catches, SIGCONT among them: a caller that waits with them
// blocked and unblocks them only inside its wait (ppoll) never misses one.
void add_caught_signals(sigset_t& set) noexcept;

}  // namespace console::posix
