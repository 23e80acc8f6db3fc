#include "syscall_stops.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace test {
namespace {

// Where the program sleeps: in a wait for the terminal's input (a ppoll for reading, or a
// read), or in a wait for room to write to it (a ppoll or poll for writing, or a write).
enum class Sleep { input, output };

// How long one run may take in all: far more than any run needs, so that only a hang meets it.
constexpr auto run_limit = std::chrono::seconds(20);
// How long a sleep in a wait must last to count as one after a signal that should have ended
// the program: far longer than a wait for a lock in the kernel under load.
constexpr auto lasting_sleep = std::chrono::seconds(2);

bool stop_signal(int signal) {
  return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// The state letter of /proc/PID/stat: 'S' while it sleeps in a wait that a signal interrupts.
char state_of(pid_t pid) {
  const std::string text = test::proc_text(pid, "stat");
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

struct Call {
  bool inside = false;  // between the entry's stop and the exit's
  long number = -1;
  std::uint64_t args[6]{};
};

// Where a call that sleeps waits: for the terminal's input, for room to write to it, or
// neither.
std::optional<Sleep> sleep_kind(pid_t pid, const Call& call) {
  const auto fd = static_cast<int>(call.args[0]);
  if (call.number == SYS_read && fd == STDIN_FILENO) return Sleep::input;
  if (call.number == SYS_write && (fd == STDOUT_FILENO || fd == STDERR_FILENO)) {
    return Sleep::output;
  }
#ifdef SYS_poll
  const bool poll = call.number == SYS_ppoll || call.number == SYS_poll;
#else
  const bool poll = call.number == SYS_ppoll;
#endif
  if (!poll || call.args[1] < 1) return std::nullopt;
  pollfd p{};
  iovec local{&p, sizeof p};
  iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(call.args[0])), sizeof p};
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != sizeof p) return std::nullopt;
  if (p.fd == STDIN_FILENO && (p.events & POLLIN) != 0) return Sleep::input;
  if (p.fd == STDOUT_FILENO && (p.events & POLLOUT) != 0) return Sleep::output;
  return std::nullopt;
}

// SIGCHLD blocked while a run lasts, so that the wait for the next stop can be bounded.
class ChildSignals {
 public:
  ChildSignals() {
    sigemptyset(&child_);
    sigaddset(&child_, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &child_, &before_);
  }
  ~ChildSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  // Waits up to a millisecond for a child's news.
  void wait() const {
    const timespec limit{0, 1000000};
    ::sigtimedwait(&child_, nullptr, &limit);
  }

 private:
  sigset_t child_;
  sigset_t before_;
};

void resume(pid_t pid, int signal = 0) {
  ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
}

}  // namespace

std::string why_no_syscall_stops() {
#ifdef PROGRAM_EMULATOR
  return "cannot run under an emulator: qemu-user gives the programs it runs no ptrace";
#else
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  std::string why;
  if (::ptrace(PTRACE_SEIZE, child, nullptr, nullptr) != 0) {
    why = std::string("ptrace is not allowed here: ") + std::strerror(errno);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return why;
#endif
}

std::string call_name(long call) {
  switch (call) {
    case -1:
      return "asleep";
    case SYS_read:
      return "read";
    case SYS_write:
      return "write";
    case SYS_ppoll:
      return "ppoll";
    case SYS_ioctl:
      return "ioctl";
    case SYS_rt_sigaction:
      return "rt_sigaction";
    case SYS_rt_sigprocmask:
      return "rt_sigprocmask";
    case SYS_tgkill:
      return "tgkill";
    case SYS_kill:
      return "kill";
    case SYS_exit_group:
      return "exit_group";
    default:
      return "syscall " + std::to_string(call);
  }
}

std::vector<int> instants(const std::vector<long>& calls) {
  // Each call has two stops (entry and exit), but for a sleep, which is one.
  std::vector<int> chosen;
  for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
    const auto at = static_cast<std::size_t>(i);
    const bool same_before = at >= 2 && calls[at - 2] == calls[at] && calls[at] != -1 &&
                             at + 2 < calls.size() && calls[at + 2] == calls[at];
    if (!same_before) chosen.push_back(i);
  }
  return chosen;
}

StopRecord run_with_stops(const std::vector<std::string>& command, Start start,
                          const Typist& typist, const StopPlan& plan,
                          const std::vector<int>& ending) {
  const ChildSignals child_signals;
  start.held = true;
  Terminal terminal(command, start);
  StopRecord record;
  record.modes_at_start = terminal.modes_at_start();
  if (!plan.typed_first.empty()) {
    terminal.type(plan.typed_first);
    terminal.settle();
  }
  const pid_t pid = terminal.held_program();
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(options)) != 0 ||
      ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("ptrace: ") + std::strerror(errno));
  }
  int status = 0;
  if (::waitpid(pid, &status, __WALL) != pid) throw std::runtime_error("waitpid");
  resume(pid);
  terminal.release_program();

  const auto deadline = std::chrono::steady_clock::now() + run_limit;
  bool execed = false;
  bool group_stopped = false;
  bool stop_sent = false;
  bool continue_sent = false;
  bool ending_sent = false;
  bool when_stopped_done = plan.when_stopped.shown.empty();
  bool woken_in_this_call = false;
  bool output_held = plan.typed_first.find('\x13') != std::string::npos;
  int asleep_looks = 0;  // how often it was seen asleep in the wait it is in
  // Since when it sleeps in the call it is in; the epoch while it does not.
  std::chrono::steady_clock::time_point asleep_since{};
  Call call;
  const auto send = [&](const std::vector<int>& signals) {
    for (const int signal : signals) {
      if (stop_signal(signal)) stop_sent = true;
      if (signal == SIGCONT && stop_sent) continue_sent = true;
      if (std::find(ending.begin(), ending.end(), signal) != ending.end()) ending_sent = true;
      ::kill(pid, signal);
    }
  };
  // One more instant: where the plan sends its signals.
  const auto count = [&](long what) {
    record.calls.push_back(what);
    const int now = static_cast<int>(record.calls.size()) - 1;
    if (now == plan.at) {
      record.reached = true;
      send(plan.signals);
    }
    if (plan.gap > 0 && now == plan.at + plan.gap) {
      record.later_call = what;
      send(plan.later);
    }
    return now;
  };
  const auto give_up = [&](const std::string& why) {
    record.failure = why;
    ::kill(pid, SIGKILL);
  };

  for (;;) {
    const pid_t got = ::waitpid(pid, &status, __WALL | WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        record.status = record.failure.empty() ? status : -1;
        if (terminal.started() == pid) terminal.ended_elsewhere(status);
        break;
      }
      if (!WIFSTOPPED(status)) continue;
      const int signal = WSTOPSIG(status);
      const int event = status >> 16;
      if (signal == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          call.inside = true;
          call.number = static_cast<long>(info.entry.nr);
          std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.args);
          woken_in_this_call = false;
          asleep_looks = 0;
        } else {
          call.inside = false;
        }
        if (execed) count(call.number);
        resume(pid);
      } else if (event == PTRACE_EVENT_EXEC) {
        execed = true;
        resume(pid);
      } else if (event == PTRACE_EVENT_STOP) {
        if (stop_signal(signal)) {
          // The whole job has stopped: it stays so until a continue.
          ++record.stops;
          if (continue_sent) record.stopped_after_continue = true;
          group_stopped = true;
          ::ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
        } else {
          group_stopped = false;
          resume(pid);
        }
      } else {
        // A signal on its way to the program: it goes on to it.
        if (signal == SIGCONT) group_stopped = false;
        resume(pid, signal);
      }
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      give_up("it did not end within the time");
      continue;
    }
    terminal.read_available();
    if (group_stopped && !when_stopped_done &&
        terminal.screen().find(plan.when_stopped.shown) != std::string::npos) {
      when_stopped_done = true;
      if (!plan.when_stopped.keys.empty()) {
        if (plan.when_stopped.keys.find('\x13') != std::string::npos) output_held = true;
        terminal.type(plan.when_stopped.keys);
        terminal.settle();
      }
      send(plan.when_stopped.to_program);
      for (const int signal : plan.when_stopped.to_front) terminal.signal(signal);
    }
    const bool asleep = !group_stopped && call.inside && execed && state_of(pid) == 'S';
    auto kind = asleep ? sleep_kind(pid, call) : std::nullopt;
    // A wait for room to write is one only while the output is held (Ctrl-S): else it is a
    // moment's wait in the kernel, which no run need meet at the same place.
    if (kind == Sleep::output && !output_held) kind.reset();
    if (!kind) {
      asleep_since = {};
      asleep_looks = 0;
    } else if (++asleep_looks >= 2) {
      // Seen asleep twice, a millisecond apart: a sleep of the wait itself.
      const auto now = std::chrono::steady_clock::now();
      if (asleep_since == std::chrono::steady_clock::time_point{}) asleep_since = now;
      if (ending_sent) {
        // Only a sleep that lasts counts: a moment's wait for a lock in the kernel is none.
        if (now - asleep_since > lasting_sleep) {
          give_up("it slept in a " + call_name(call.number) + " after a signal that ends it");
        }
      } else if (!woken_in_this_call) {
        // A sleep is an instant too, before anything is typed into it.
        const int instant = count(-1);
        if (instant == plan.at && !plan.signals.empty()) continue;
        const std::string keys =
            *kind == Sleep::output ? std::string("\x11") : typist.next(terminal.screen());
        if (keys.empty()) {
          give_up("it waits for input that nobody types");
          continue;
        }
        terminal.type(keys);
        terminal.settle();
        if (keys == "\x11") output_held = false;
        // Typing that wakes it ends this sleep; typing that does not (a line not yet ended,
        // where the terminal reads lines) leaves it asleep, and the next keys follow.
        termios modes{};
        const bool lines = ::tcgetattr(terminal.master(), &modes) == 0 &&
                           (modes.c_lflag & ICANON) != 0 && *kind == Sleep::input;
        woken_in_this_call = !lines || keys.find('\n') != std::string::npos;
        continue;
      }
    }
    child_signals.wait();
  }
  terminal.read_available();
  record.modes_at_end = terminal.modes();
  record.queued_at_end = terminal.queued();
  record.typist_done = typist.done();
  record.screen = terminal.screen();
  return record;
}

}  // namespace test
