#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace console::posix {

// True when the program may use the terminal on `fd` now: the terminal's foreground process
// group is the program's, or the terminal offers it no job control at all (it is not the
// program's controlling terminal, or the program has none).
bool in_front(int fd);

// True when the terminal on `fd` is the program's controlling terminal and the program's
// process group is in front on it: the group that its signal keys would signal.
bool signals_reach_us(int fd);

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
// not ignored at the start, is caught (all but SIGKILL and SIGSTOP, which cannot be), and so is
// SIGCONT. The handler only notes the signal; the program acts on it in its own line, in
// act_on_signals(): the modes are put back, the signal is sent again with the disposition the
// program had before, so that the parent sees the real reason, and after a stop the modes are
// taken again. Only faults, after which the program cannot go on (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGSYS, SIGTRAP, and SIGABRT, as abort() never returns), put the modes back in their
// handler.
//
// The stops (SIGTSTP, SIGTTIN, SIGTTOU) not blocked at the start are held instead, where the
// system has signalfd: blocked while one exists, so that a stop stays pending in the kernel,
// which drops it itself where a continue follows it. A wait sees one come by a signalfd
// (held_stops_fd()); the main line gives the terminal back and only then lets the stop act,
// so that no stop is sent again and none outlasts a continue that came after it. A secret's
// typing is taken out of the terminal first and kept, for where the stop does not happen (an
// orphaned process group). Only one may exist at a time.
class TerminalModes {
 public:
  TerminalModes(int fd, const ModeChange& change) noexcept;
  // Acts on the signals noted so far, then puts the modes back; what was typed after the last
  // read stays for the next one.
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // False when `fd` is no terminal: then nothing was changed and nothing will be.
  bool ok() const noexcept { return ok_; }
  // True while the terminal holds the changed modes.
  bool applied() const noexcept;
  // The modes found, to be put back; valid once applied.
  const termios& saved() const noexcept;

  // Acts on every signal noted since the last time, in the order of their numbers. Returns
  // only where none of them ended the program.
  void act_on_signals() noexcept;
  // Acts on the signals noted, then true once after each continue after which the modes
  // were set anew.
  bool take_restarted() noexcept;
  // A secret's typing that a stop took out of the terminal and that the entry goes on with,
  // because the stop did not happen (the system drops a stop in an orphaned process group):
  // moves up to `size` bytes of it into `buffer`.
  std::size_t take_kept(char* buffer, std::size_t size) noexcept;

 private:
  void apply(const termios& found, bool drop);
  void take_again(bool continued);
  void keep_typing();
  bool stop(int signal);
  bool let_held_stop_act(int signal);
  void act_on_noted();
  void deliver(int signal);

  bool ok_ = false;
  int fd_ = -1;
  ModeChange change_{};
  termios changed_{};
  bool restarted_ = false;
  struct sigaction previous_[NSIG] {};
  bool caught_[NSIG]{};
  char kept_[256];
  std::size_t kept_size_ = 0;
};

// True while a TerminalModes exists: then every write to the terminal is a wait.
bool modes_in_use() noexcept;

// For a read or write that a signal interrupted: acts on the signals noted for the
// TerminalModes that exists, if one does.
void act_on_signals() noexcept;

// True where the handler has noted a signal that the main line has not acted on yet.
bool signals_noted() noexcept;

// The signalfd that becomes readable when a held stop is pending (a wait polls it beside the
// terminal, and acts on what it says), or -1.
int held_stops_fd() noexcept;
// Lets `signal` in through `mask` where it is a held stop (a read or a write in the
// background, whose SIGTTIN or SIGTTOU must stop the program, as it does for any job there).
void let_in_held_stop(int signal, sigset_t& mask) noexcept;

// The signals that TerminalModes catches, SIGCONT among them: a caller that waits with them
// blocked and unblocks them only inside its wait (ppoll) never misses one.
void add_caught_signals(sigset_t& set) noexcept;

}  // namespace console::posix
