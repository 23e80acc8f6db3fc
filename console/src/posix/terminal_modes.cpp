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

bool stops(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// The one TerminalModes that may exist, where the signal handler can reach it.
struct State {
  int fd = -1;
  ModeChange change{};
  termios saved{};
  termios changed{};
  volatile sig_atomic_t applied = 0;  // the terminal holds `changed`
  volatile sig_atomic_t restarted = 0;
  struct sigaction handler {};
  struct sigaction previous[NSIG] {};
  bool caught[NSIG]{};
} state;

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// TCSANOW only: the other ways wait until the output has drained, which output stopped by
// XOFF never does.
bool set_modes(const termios& modes) {
  while (::tcsetattr(state.fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Takes `found` as the modes to put back, and sets the changed ones; `drop` drops what was
// typed before.
void apply(const termios& found, bool drop) {
  state.saved = found;
  state.changed = found;
  state.changed.c_lflag &= ~state.change.lflag_off;
  state.changed.c_lflag |= state.change.lflag_on;
  if (state.change.one_key) {
    state.changed.c_cc[VMIN] = 1;
    state.changed.c_cc[VTIME] = 0;
  }
  if (drop) ::tcflush(state.fd, TCIFLUSH);
  if (set_modes(state.changed)) state.applied = 1;
}

// Gives the terminal back as it was found, with a secret's typing dropped.
void give_back() {
  if (state.applied == 0) return;
  if (state.change.secret) ::tcflush(state.fd, TCIFLUSH);
  if (set_modes(state.saved)) state.applied = 0;
}

// After a continue, or a stop that the system discarded: where the program is in front and
// someone else has set the modes meanwhile, the modes found are the ones to put back.
void take_the_terminal_again(bool continued) {
  if (!in_front(state.fd)) {
    // The job in front owns the terminal and its modes now.
    state.applied = 0;
    return;
  }
  termios now;
  if (::tcgetattr(state.fd, &now) != 0) return;
  if (state.applied != 0 && same_modes(now, state.changed)) return;
  apply(now, state.change.secret);
  if (continued) state.restarted = 1;
}

// Everything in here is async-signal-safe.
extern "C" void on_signal(int signal) {
  const int saved_errno = errno;
  if (signal == SIGCONT) {
    take_the_terminal_again(true);
  } else {
    give_back();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The signal acts here with its default action: the program ends, or it stops and comes
    // back after a continue, whose SIGCONT waits behind this handler.
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(signal, &state.handler, nullptr);
    // A stop that the system discarded (an orphaned process group) brings no SIGCONT.
    sigset_t pending;
    if (stops(signal) && ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 0) {
      take_the_terminal_again(false);
    }
  }
  errno = saved_errno;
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

TerminalModes::TerminalModes(int fd, const ModeChange& change) noexcept {
  const BlockedSignals blocked;
  if (::isatty(fd) != 1) return;
  state.fd = fd;
  state.change = change;
  state.applied = 0;
  state.restarted = 0;
  state.handler = {};
  state.handler.sa_handler = on_signal;
  // No SA_RESTART: a read that a stop and a continue interrupted returns, so that its caller
  // can show its prompt again where that is wanted.
  state.handler.sa_flags = 0;
  sigemptyset(&state.handler.sa_mask);
  add_caught_signals(state.handler.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    state.caught[signal] = false;
    if (!ends_or_stops(signal) && signal != SIGCONT) continue;
    // Some numbers are the C library's own, or none at all: sigaction refuses them.
    if (::sigaction(signal, nullptr, &state.previous[signal]) != 0) continue;
    // A signal ignored from the start stays ignored; SIGCONT continues the program anyway.
    if (signal != SIGCONT && state.previous[signal].sa_handler == SIG_IGN) continue;
    state.caught[signal] = ::sigaction(signal, &state.handler, nullptr) == 0;
  }
  ok_ = true;
  // What was typed before the change is dropped.
  termios found;
  if (in_front(fd) && ::tcgetattr(fd, &found) == 0) apply(found, true);
}

TerminalModes::~TerminalModes() {
  if (!ok_) return;
  const BlockedSignals blocked;
  // What was typed after the program's last read stays for the next one.
  if (state.applied != 0 && in_front(state.fd) && set_modes(state.saved)) state.applied = 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (state.caught[signal]) ::sigaction(signal, &state.previous[signal], nullptr);
  }
  state.fd = -1;
}

bool TerminalModes::applied() const noexcept {
  return state.applied != 0;
}

const termios& TerminalModes::saved() const noexcept {
  return state.saved;
}

bool TerminalModes::take_restarted() noexcept {
  const BlockedSignals blocked;
  const bool restarted = state.restarted != 0;
  state.restarted = 0;
  return restarted;
}

}  // namespace console::posix
