#pragma once

#include <signal.h>
#include <termios.h>

namespace console::posix {

// True when the terminal on `fd` belongs to the process group of this program, so that it may
// change the terminal's modes and read from it without taking them from another job.
bool in_foreground(int fd);

// Changes the modes of the terminal on `fd` and puts them back exactly, whatever happens.
//
// While one exists, every signal whose default action ends or stops the program, and that was
// not ignored at the start, is caught: the saved modes are restored first, then the signal is
// raised again with its default action, so that the parent sees the real reason. After a stop
// and a continue (also after SIGSTOP, which cannot be caught) the changed modes are set again,
// as long as the program is in the foreground. Only one may exist at a time.
class TerminalModes {
 public:
  explicit TerminalModes(int fd) noexcept;
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // False when `fd` is no terminal: then nothing was changed and nothing will be.
  bool ok() const noexcept { return ok_; }
  const termios& saved() const noexcept;

  // Sets `modes` (`when`: TCSANOW, or TCSAFLUSH to drop what was typed ahead) if the program is
  // in the foreground; false otherwise, and then the terminal is left as it is.
  // While it is not, the modes wait for the next continue in the foreground.
  bool change(const termios& modes, int when) noexcept;

  // Puts the saved modes back now (TCSAFLUSH drops what is still unread); the destructor does
  // it with TCSANOW where this was not called.
  void restore(int when) noexcept;

  // True once after each continue since the last call.
  bool take_continued() noexcept;

 private:
  bool ok_ = false;
};

// The signals that TerminalModes catches, SIGCONT among them: a caller that waits with them
// blocked and unblocks them only inside its wait (ppoll) never misses one.
void add_caught_signals(sigset_t& set) noexcept;

}  // namespace console::posix
