#include "terminal_modes.hpp"

#include <signal.h>
#include <unistd.h>
// Stops are held where a wait can see one come: a signalfd beside the terminal in ppoll.
#define CONSOLE_HOLD_STOPS (CONSOLE_HAVE_SIGNALFD && CONSOLE_HAVE_PPOLL)
#if CONSOLE_HOLD_STOPS
#include <sys/signalfd.h>
#endif

#include <cerrno>
#include <cstddef>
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

// The signals noted by the handler since the main line last looked: each with the number of
// its arrival (1 for the first), so that the main line takes them in the order they came and
// knows whether a continue came after a stop. The handler runs with every caught signal
// blocked, so its count is never raced.
volatile sig_atomic_t noted[NSIG];
volatile sig_atomic_t any_noted = 0;
volatile sig_atomic_t arrivals = 0;

// What a fault's handler needs to put the modes back, kept apart from the main line's state.
struct Restore {
  int fd = -1;
  bool secret = false;
  termios saved{};
  volatile sig_atomic_t applied = 0;  // the terminal holds the changed modes
} restore;

TerminalModes* current = nullptr;

// The stops that are held: blocked for as long as a TerminalModes exists, so that a stop stays
// pending in the kernel, which drops it itself where a continue follows it, until the main
// line has given the terminal back and lets it act; a wait sees one come by `held_fd`, a
// signalfd, which it polls but never reads. Empty where the system has no signalfd: there the
// stops are noted by the handler and sent again.
sigset_t held;
int held_fd = -1;

// The stops that can be held, in the order a pending one is taken.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool is_held(int signal) {
  return held_fd >= 0 && sigismember(&held, signal) == 1;
}

// The first held stop that is pending, or 0.
int pending_held_stop() {
  if (held_fd < 0) return 0;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (const int signal : stop_signals) {
    if (sigismember(&held, signal) == 1 && sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

extern "C" void note_signal(int signal) {
  arrivals = arrivals + 1;
  noted[signal] = arrivals;
  any_noted = 1;
}

// A disposition that runs `handler` with every caught signal blocked, and without SA_RESTART:
// a wait or a write that a signal interrupted returns, so that the main line acts on it.
struct sigaction handled_by(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  add_caught_signals(action.sa_mask);
  return action;
}

// TCSANOW only: the other ways wait until the output has drained, which output stopped by
// XOFF never does. Async-signal-safe.
bool set_modes(int fd, const termios& modes) {
  while (::tcsetattr(fd, TCSANOW, &modes) != 0) {
    // Interrupted: by the terminal's refusal too, where the program is in the background now.
    if (errno != EINTR || !in_front(fd)) return false;
  }
  return true;
}

// Gives the terminal back as it was found, with a secret's typing dropped. In the background
// the terminal, its modes and its input belong to the job in front (which a shell set up as it
// likes while the program was stopped): they are left alone. Async-signal-safe.
void put_back() {
  if (restore.applied == 0) return;
  if (!in_front(restore.fd)) {
    restore.applied = 0;
    return;
  }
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

// A change of the terminal from the main line: SIGTTOU is let in for it, so that where the
// program has just been put in the background (stopped and continued there between the look
// and the change) the terminal refuses the change, and the signal is noted, instead of letting
// it through as it does while SIGTTOU is blocked. The SIGTTOU of a refusal is the program's
// own doing, not a reason to stop: a job in the background that leaves the terminal alone
// goes on.
class RefusedInTheBackground {
 public:
  RefusedInTheBackground() noexcept : noted_before_(noted[SIGTTOU]) {
    if (is_held(SIGTTOU)) {
      // A held SIGTTOU acts as the default would, and stops the program: noted, for the
      // change's time, instead.
      const struct sigaction noting = handled_by(note_signal);
      swapped_ = ::sigaction(SIGTTOU, &noting, &held_action_) == 0;
    }
    sigset_t output;
    sigemptyset(&output);
    sigaddset(&output, SIGTTOU);
    ::sigprocmask(SIG_UNBLOCK, &output, &before_);
  }
  ~RefusedInTheBackground() {
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    if (swapped_) ::sigaction(SIGTTOU, &held_action_, nullptr);
    if (noted[SIGTTOU] == noted_before_) return;
    const bool someone_elses = restore.fd >= 0 && in_front(restore.fd);
    if (swapped_) {
      // One that someone sent while the program was in front is held again, as it would
      // have been.
      noted[SIGTTOU] = noted_before_;
      if (someone_elses) ::kill(::getpid(), SIGTTOU);
    } else if (!someone_elses) {
      noted[SIGTTOU] = noted_before_;
    }
  }
  RefusedInTheBackground(const RefusedInTheBackground&) = delete;
  RefusedInTheBackground& operator=(const RefusedInTheBackground&) = delete;

 private:
  sig_atomic_t noted_before_;
  bool swapped_ = false;
  struct sigaction held_action_ {};
  sigset_t before_;
};

// put_back() from the main line.
void put_back_in_front() {
  const RefusedInTheBackground refused;
  put_back();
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

  // The mask the caller had.
  const sigset_t& before() const noexcept { return before_; }
  // Whether `signal` stays blocked once this ends.
  void keep_blocked(int signal, bool blocked) noexcept {
    if (blocked) {
      sigaddset(&before_, signal);
    } else {
      sigdelset(&before_, signal);
    }
  }

 private:
  sigset_t before_;
};

}  // namespace

void add_caught_signals(sigset_t& set) noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (ends_or_stops(signal) || signal == SIGCONT) sigaddset(&set, signal);
  }
}

bool signals_reach_us(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

bool in_front(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  // ENOTTY: a terminal that is not the program's controlling one offers it no job control.
  if (group == -1) return errno == ENOTTY;
  return group == ::getpgrp();
}

bool modes_in_use() noexcept {
  return current != nullptr;
}

void act_on_signals() noexcept {
  if (current != nullptr && (any_noted != 0 || pending_held_stop() != 0)) {
    current->act_on_signals();
  }
}

bool signals_noted() noexcept {
  return any_noted != 0;
}

int held_stops_fd() noexcept {
  return held_fd;
}

void let_in_held_stop(int signal, sigset_t& mask) noexcept {
  if (is_held(signal)) sigdelset(&mask, signal);
}

TerminalModes::TerminalModes(int fd, const ModeChange& change) noexcept {
  BlockedSignals blocked;
  if (current != nullptr || ::isatty(fd) != 1) return;
  fd_ = fd;
  change_ = change;
  restore.fd = fd;
  restore.secret = change.secret;
  restore.applied = 0;
  for (int signal = 1; signal < NSIG; ++signal) noted[signal] = 0;
  any_noted = 0;
  sigemptyset(&held);
  held_fd = -1;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!ends_or_stops(signal) && signal != SIGCONT) continue;
    // Some numbers are the C library's own, or none at all: sigaction refuses them.
    if (::sigaction(signal, nullptr, &previous_[signal]) != 0) continue;
    // A signal ignored from the start stays ignored; SIGCONT continues the program anyway.
    if (signal != SIGCONT && previous_[signal].sa_handler == SIG_IGN) continue;
#if CONSOLE_HOLD_STOPS
    // A stop not blocked from the start is held, with the disposition it has.
    if (stops(signal) && sigismember(&blocked.before(), signal) == 0) {
      sigaddset(&held, signal);
      continue;
    }
#endif
    const struct sigaction handler = handled_by(is_fault(signal) ? on_fault : note_signal);
    caught_[signal] = ::sigaction(signal, &handler, nullptr) == 0;
  }
#if CONSOLE_HOLD_STOPS
  held_fd = ::signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
  if (held_fd < 0) {
    // No signalfd after all: the stops are caught as the other signals are.
    for (const int signal : stop_signals) {
      if (sigismember(&held, signal) != 1) continue;
      const struct sigaction handler = handled_by(note_signal);
      caught_[signal] = ::sigaction(signal, &handler, nullptr) == 0;
    }
    sigemptyset(&held);
  }
#endif
  for (const int signal : stop_signals) {
    if (is_held(signal)) blocked.keep_blocked(signal, true);
  }
  current = this;
  ok_ = true;
  // What was typed before the change is dropped.
  termios found;
  if (in_front(fd) && ::tcgetattr(fd, &found) == 0) apply(found, true);
}

TerminalModes::~TerminalModes() {
  if (!ok_) return;
  BlockedSignals blocked;
  act_on_signals();
  // What was typed after the program's last read stays for the next one.
  {
    const RefusedInTheBackground refused;
    if (restore.applied != 0 && in_front(fd_) && set_modes(fd_, restore.saved)) {
      restore.applied = 0;
    }
  }
  // A signal that comes from here on is pending until the mask is set back, and then acts as
  // it would have without us.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught_[signal]) ::sigaction(signal, &previous_[signal], nullptr);
  }
  // A held stop still pending acts as the mask is set back, with the terminal as it was.
  for (const int signal : stop_signals) {
    if (is_held(signal)) blocked.keep_blocked(signal, false);
  }
  if (held_fd >= 0) ::close(held_fd);
  held_fd = -1;
  sigemptyset(&held);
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
  const RefusedInTheBackground refused;
  restore.applied = 0;
  restore.saved = found;
  changed_ = found;
  changed_.c_lflag &= ~change_.lflag_off;
  changed_.c_lflag |= change_.lflag_on;
  if (change_.one_key) {
    changed_.c_cc[VMIN] = 1;
    changed_.c_cc[VTIME] = 0;
  }
  if (drop) {
    ::tcflush(fd_, TCIFLUSH);
    kept_size_ = 0;
  }
  if (set_modes(fd_, changed_)) restore.applied = 1;
}

// After a continue, or a stop that did not happen: where the program is in front and someone
// else has set the modes meanwhile, the modes found are the ones to put back. Only after a
// continue does the entry start anew, with what was typed before it dropped.
void TerminalModes::take_again(bool continued) {
  if (!in_front(fd_)) {
    // The job in front owns the terminal and its modes now.
    restore.applied = 0;
    return;
  }
  termios now;
  if (::tcgetattr(fd_, &now) != 0) return;
  if (restore.applied != 0 && same_modes(now, changed_)) return;
  apply(now, continued && change_.secret);
  if (continued) restarted_ = true;
}

// A secret's typing, before the terminal is given back for a stop: taken out of the terminal's
// queue (a line not yet ended too), so that the shell does not get it, and kept, so that the
// entry goes on with it where the stop does not happen.
void TerminalModes::keep_typing() {
  if (!change_.secret || restore.applied == 0 || !in_front(fd_)) return;
  const RefusedInTheBackground refused;
  termios draining = changed_;
  draining.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  draining.c_cc[VMIN] = 0;
  draining.c_cc[VTIME] = 0;
  if (!set_modes(fd_, draining)) return;
  while (kept_size_ < sizeof kept_) {
    const ssize_t n = ::read(fd_, kept_ + kept_size_, sizeof kept_ - kept_size_);
    if (n > 0) {
      kept_size_ += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
}

std::size_t TerminalModes::take_kept(char* buffer, std::size_t size) noexcept {
  const std::size_t n = size < kept_size_ ? size : kept_size_;
  std::memcpy(buffer, kept_, n);
  std::memmove(kept_, kept_ + n, kept_size_ - n);
  kept_size_ -= n;
  return n;
}

namespace {

void set_blocked(int signal, int how) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(how, &only, nullptr);
}

}  // namespace

// Sends a stop again with the disposition the program had before, unless a continue came
// after it: the kernel itself drops a stop that a continue follows, and a stop that is sent
// drops a continue that came before it, so the continue's arrival is watched throughout
// (SIGCONT open, noted by the handler). The stop is sent blocked, so that a continue that
// comes from here on drops it in the kernel, and looked at again before it is let go.
// True where the program was stopped and continued; a continue that comes in the very moment
// the stop is let go looks the same.
bool TerminalModes::stop(int signal) {
  keep_typing();
  put_back_in_front();
  if (is_held(signal)) return let_held_stop_act(signal);
  struct sigaction ours;
  ::sigaction(signal, &previous_[signal], &ours);
  noted[SIGCONT] = 0;
  set_blocked(SIGCONT, SIG_UNBLOCK);
  bool stopped = false;
  if (noted[SIGCONT] == 0) {
    // Not raise(), which blocks every signal around its send: a continue that came then
    // would wait, and the stop sent would drop it unseen.
    ::kill(::getpid(), signal);
    if (noted[SIGCONT] == 0) {
      // Stops here until a continue, whose handler runs on the way out of the stop; in an
      // orphaned process group the system drops the stop and nothing comes.
      set_blocked(signal, SIG_UNBLOCK);
      set_blocked(signal, SIG_BLOCK);
      stopped = noted[SIGCONT] != 0;
    } else {
      // The continue came as the stop was sent: the stop, if still there, is taken back.
      const timespec now{0, 0};
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal);
      while (::sigtimedwait(&only, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
  }
  set_blocked(SIGCONT, SIG_BLOCK);
  ::sigaction(signal, &ours, nullptr);
  noted[SIGCONT] = 0;
  return stopped;
}

// Lets a held stop act, now that the terminal is given back: the kernel stops the program
// here, or drops the stop (an orphaned process group, or a continue that came after the
// stop, however short before). A continue is let in meanwhile, and noted: true where it came.
bool TerminalModes::let_held_stop_act(int signal) {
  noted[SIGCONT] = 0;
  set_blocked(SIGCONT, SIG_UNBLOCK);
  set_blocked(signal, SIG_UNBLOCK);
  set_blocked(signal, SIG_BLOCK);
  set_blocked(SIGCONT, SIG_BLOCK);
  const bool continued = noted[SIGCONT] != 0;
  noted[SIGCONT] = 0;
  return continued;
}

// Sends `signal` again with the disposition the program had before: the program ends here,
// or (a handler of its own) it goes on; a stop stops it here until a continue.
void TerminalModes::deliver(int signal) {
  if (stops(signal)) {
    const bool continued = stop(signal);
    if (continued) kept_size_ = 0;
    take_again(continued);
    return;
  }
  put_back_in_front();
  struct sigaction ours;
  ::sigaction(signal, &previous_[signal], &ours);
  ::raise(signal);
  set_blocked(signal, SIG_UNBLOCK);
  set_blocked(signal, SIG_BLOCK);
  ::sigaction(signal, &ours, nullptr);
  take_again(false);
}

void TerminalModes::act_on_signals() noexcept {
  const BlockedSignals blocked;
  for (;;) {
    act_on_noted();
    // A held stop: no continue came after it, or the kernel would have dropped it.
    const int stop = pending_held_stop();
    if (stop == 0) break;
    deliver(stop);
  }
}

void TerminalModes::act_on_noted() {
  while (any_noted != 0) {
    any_noted = 0;
    // The first to have come, then the next: a stop that a continue followed is dropped, as
    // the system drops it.
    for (;;) {
      int first = 0;
      for (int signal = 1; signal < NSIG; ++signal) {
        if (noted[signal] != 0 && (first == 0 || noted[signal] < noted[first])) first = signal;
      }
      if (first == 0) break;
      const bool continue_after = noted[SIGCONT] > noted[first];
      noted[first] = 0;
      if (first == SIGCONT) {
        take_again(true);
      } else if (!(stops(first) && continue_after)) {
        deliver(first);
      }
    }
  }
  arrivals = 0;
}

bool TerminalModes::take_restarted() noexcept {
  act_on_signals();
  const bool restarted = restarted_;
  restarted_ = false;
  return restarted;
}

}  // namespace console::posix
