#include "terminal_modes.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace console::posix {
namespace {

// Whether `signal`'s default action ends or stops the program, so that it must be caught while
// the modes are changed. SIGCONT is caught apart; SIGKILL and SIGSTOP cannot be.
bool ends_or_stops(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
#ifdef SIGINFO
    case SIGINFO:
#endif
      return false;
    default:
      return true;
  }
}

bool is_fault(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGSYS:
    case SIGTRAP:
    case SIGABRT:
      return true;
    default:
      return false;
  }
}

// The signals noted by the handler since the main line last looked.
volatile sig_atomic_t noted[NSIG];
volatile sig_atomic_t any_noted = 0;

// What a fault's handler needs to put the modes back, kept apart from the main line's state.
struct Restore {
  int fd = -1;
  bool secret = false;
  termios saved{};
  volatile sig_atomic_t applied = 0;  // the terminal holds the changed modes
} restore;

TerminalModes* current = nullptr;

extern "C" void note_signal(int signal) {
  noted[signal] = 1;
  any_noted = 1;
}

// TCSANOW only: the other ways wait until the output has drained, which output stopped by
// XOFF never does. Async-signal-safe.
bool set_modes(int fd, const termios& modes) {
  while (::tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Gives the terminal back as it was found, with a secret's typing dropped. Async-signal-safe.
void put_back() {
  if (restore.applied == 0) return;
  if (restore.secret) ::tcflush(restore.fd, TCIFLUSH);
  if (set_modes(restore.fd, restore.saved)) restore.applied = 0;
}

// A fault cannot return to the main line: the modes are put back here, and the fault, sent
// again, ends the program when the handler returns.
extern "C" void on_fault(int signal) {
  const int saved_errno = errno;
  put_back();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  // Inside ppoll, returning would bring back the mask from before the wait, under which the
  // fault would wait: it acts here.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  errno = saved_errno;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool stops(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

class BlockedSignals {
 public:
  BlockedSignals() noexcept {
    sigset_t all;
    sigemptyset(&all);
    add_caught_signals(all);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

void add_caught_signals(sigset_t& set) noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (ends_or_stops(signal) || signal == SIGCONT) sigaddset(&set, signal);
  }
}

bool in_front(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  // ENOTTY: a terminal that is not the program's controlling one offers it no job control.
  if (group == -1) return errno == ENOTTY;
  return group == ::getpgrp();
}

void act_on_signals() noexcept {
  if (any_noted != 0 && current != nullptr) current->act_on_signals();
}

TerminalModes::TerminalModes(int fd, const ModeChange& change) noexcept {
  const BlockedSignals blocked;
  if (current != nullptr || ::isatty(fd) != 1) return;
  fd_ = fd;
  change_ = change;
  restore.fd = fd;
  restore.secret = change.secret;
  restore.applied = 0;
  for (int signal = 1; signal < NSIG; ++signal) noted[signal] = 0;
  any_noted = 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!ends_or_stops(signal) && signal != SIGCONT) continue;
    // Some numbers are the C library's own, or none at all: sigaction refuses them.
    if (::sigaction(signal, nullptr, &previous_[signal]) != 0) continue;
    // A signal ignored from the start stays ignored; SIGCONT continues the program anyway.
    if (signal != SIGCONT && previous_[signal].sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = is_fault(signal) ? on_fault : note_signal;
    // No SA_RESTART: a wait or a write that a signal interrupted returns, so that the main
    // line acts on it.
    handler.sa_flags = 0;
    sigemptyset(&handler.sa_mask);
    add_caught_signals(handler.sa_mask);
    caught_[signal] = ::sigaction(signal, &handler, nullptr) == 0;
  }
  current = this;
  ok_ = true;
  // What was typed before the change is dropped.
  termios found;
  if (in_front(fd) && ::tcgetattr(fd, &found) == 0) apply(found, true);
}

TerminalModes::~TerminalModes() {
  if (!ok_) return;
  const BlockedSignals blocked;
  act_on_signals();
  // What was typed after the program's last read stays for the next one.
  if (restore.applied != 0 && in_front(fd_) && set_modes(fd_, restore.saved)) {
    restore.applied = 0;
  }
  // A signal that comes from here on is pending until the mask is set back, and then acts as
  // it would have without us.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught_[signal]) ::sigaction(signal, &previous_[signal], nullptr);
  }
  restore.fd = -1;
  current = nullptr;
}

bool TerminalModes::applied() const noexcept {
  return restore.applied != 0;
}

const termios& TerminalModes::saved() const noexcept {
  return restore.saved;
}

// Takes `found` as the modes to put back, and sets the changed ones; `drop` drops what was
// typed before.
void TerminalModes::apply(const termios& found, bool drop) {
  restore.applied = 0;
  restore.saved = found;
  changed_ = found;
  changed_.c_lflag &= ~change_.lflag_off;
  changed_.c_lflag |= change_.lflag_on;
  if (change_.one_key) {
    changed_.c_cc[VMIN] = 1;
    changed_.c_cc[VTIME] = 0;
  }
  if (drop) ::tcflush(fd_, TCIFLUSH);
  if (set_modes(fd_, changed_)) restore.applied = 1;
}

// After a continue, or a stop that the system discarded: where the program is in front and
// someone else has set the modes meanwhile, the modes found are the ones to put back.
void TerminalModes::take_again(bool continued) {
  if (!in_front(fd_)) {
    // The job in front owns the terminal and its modes now.
    restore.applied = 0;
    return;
  }
  termios now;
  if (::tcgetattr(fd_, &now) != 0) return;
  if (restore.applied != 0 && same_modes(now, changed_)) return;
  apply(now, change_.secret);
  if (continued) restarted_ = true;
}

// Sends `signal` again with the disposition the program had before: the program ends here,
// or it stops here until a continue, or (a handler of its own) it goes on.
void TerminalModes::deliver(int signal) {
  put_back();
  struct sigaction ours;
  ::sigaction(signal, &previous_[signal], &ours);
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::sigprocmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(signal, &ours, nullptr);
  // The continue's SIGCONT waits, blocked; a stop that the system discarded (an orphaned
  // process group) brings none.
  sigset_t pending;
  const bool continued =
      stops(signal) && ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
  take_again(continued);
}

void TerminalModes::act_on_signals() noexcept {
  const BlockedSignals blocked;
  while (any_noted != 0) {
    any_noted = 0;
    bool continued = false;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (noted[signal] == 0) continue;
      noted[signal] = 0;
      if (signal == SIGCONT) {
        continued = true;
      } else {
        deliver(signal);
      }
    }
    if (continued) take_again(true);
  }
}

bool TerminalModes::take_restarted() noexcept {
  act_on_signals();
  const bool restarted = restarted_;
  restarted_ = false;
  return restarted;
}

}  // namespace console::posix
