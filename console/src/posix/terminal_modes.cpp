#include "terminal_modes.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace console::posix {
namespace {

// Every signal whose default action ends or stops the program and that may come from the
// terminal, the system or another process. SIGPIPE and SIGXFSZ are not among them: the
// programs ignore both from the start. Faults of the program itself are left alone.
constexpr int caught_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM,   SIGUSR1,
    SIGUSR2, SIGXCPU, SIGABRT, SIGPROF, SIGVTALRM, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGTSTP, SIGTTIN, SIGTTOU,
};

bool stops(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// The one TerminalModes that may exist, where the signal handler can reach it.
struct State {
  int fd = -1;
  termios saved{};
  termios changed{};
  volatile sig_atomic_t wanted = 0;   // `changed` holds modes to be set
  volatile sig_atomic_t applied = 0;  // the terminal holds them now
  volatile sig_atomic_t continued = 0;
  struct sigaction handler {};
  struct sigaction previous[std::size(caught_signals) + 1]{};
  bool caught[std::size(caught_signals) + 1]{};
} state;

bool set_modes(const termios& modes, int when) {
  while (::tcsetattr(state.fd, when, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void restore_saved(int when) {
  if (state.applied != 0 && set_modes(state.saved, when)) state.applied = 0;
}

void apply_changed() {
  if (state.wanted != 0 && in_foreground(state.fd) && set_modes(state.changed, TCSANOW)) {
    state.applied = 1;
  }
}

// Everything in here is async-signal-safe.
extern "C" void on_signal(int signal) {
  const int saved_errno = errno;
  if (signal == SIGCONT) {
    apply_changed();
    state.continued = 1;
  } else {
    restore_saved(TCSANOW);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The signal acts here with its default action: the program ends, or it stops and comes
    // back after a continue.
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(signal, &state.handler, nullptr);
    // SIGCONT's handler sets the modes again after the blocked mask is lifted; a stop that the
    // system discarded (an orphaned process group) brings no SIGCONT, so set them here too.
    if (stops(signal)) apply_changed();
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
  for (const int signal : caught_signals) sigaddset(&set, signal);
  sigaddset(&set, SIGCONT);
}

bool in_foreground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

TerminalModes::TerminalModes(int fd) noexcept {
  const BlockedSignals blocked;
  if (::tcgetattr(fd, &state.saved) != 0) return;
  state.fd = fd;
  state.wanted = 0;
  state.applied = 0;
  state.continued = 0;
  state.handler = {};
  state.handler.sa_handler = on_signal;
  // SA_RESTART: a read that a stop and a continue interrupted goes on by itself.
  state.handler.sa_flags = SA_RESTART;
  sigemptyset(&state.handler.sa_mask);
  add_caught_signals(state.handler.sa_mask);
  for (std::size_t i = 0; i <= std::size(caught_signals); ++i) {
    const int signal = i < std::size(caught_signals) ? caught_signals[i] : SIGCONT;
    state.caught[i] = false;
    if (::sigaction(signal, nullptr, &state.previous[i]) != 0) continue;
    // A signal ignored from the start stays ignored; SIGCONT continues the program anyway.
    if (signal != SIGCONT && state.previous[i].sa_handler == SIG_IGN) continue;
    state.caught[i] = ::sigaction(signal, &state.handler, nullptr) == 0;
  }
  ok_ = true;
}

TerminalModes::~TerminalModes() {
  if (!ok_) return;
  const BlockedSignals blocked;
  restore_saved(TCSANOW);
  state.wanted = 0;
  for (std::size_t i = 0; i <= std::size(caught_signals); ++i) {
    const int signal = i < std::size(caught_signals) ? caught_signals[i] : SIGCONT;
    if (state.caught[i]) ::sigaction(signal, &state.previous[i], nullptr);
  }
  state.fd = -1;
}

const termios& TerminalModes::saved() const noexcept {
  return state.saved;
}

bool TerminalModes::change(const termios& modes, int when) noexcept {
  if (!ok_) return false;
  const BlockedSignals blocked;
  state.changed = modes;
  state.wanted = 1;
  if (!in_foreground(state.fd) || !set_modes(modes, when)) return false;
  state.applied = 1;
  return true;
}

void TerminalModes::restore(int when) noexcept {
  if (!ok_) return;
  const BlockedSignals blocked;
  state.wanted = 0;
  restore_saved(when);
}

bool TerminalModes::take_continued() noexcept {
  const BlockedSignals blocked;
  const bool continued = state.continued != 0;
  state.continued = 0;
  return continued;
}

}  // namespace console::posix
