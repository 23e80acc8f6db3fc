#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {
namespace {

void note(const std::string& text) {
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) ::_exit(126);
}

// Every signal as a new process has it: default, unblocked; and no core files from the
// signals that the tests send.
void plain_signals() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// With Start::held: where the held program says its process ID, and waits for a byte.
int held_out = -1;
int held_in = -1;

[[noreturn]] void run_program(const std::vector<std::string>& command, const Start& start) {
  plain_signals();
  if (start.held) {
    const pid_t self = ::getpid();
    char byte;
    if (::write(held_out, &self, sizeof self) != sizeof self) ::_exit(126);
    while (::read(held_in, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  for (const int s : start.ignored) ::signal(s, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  for (const int s : start.blocked) sigaddset(&mask, s);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// How many bytes wait in the input queue of the terminal on `fd`. In canonical mode only whole
// lines count as queued: the count is taken without it.
int queued_on(int fd) {
  termios now{};
  ::tcgetattr(fd, &now);
  termios raw = now;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  ::tcsetattr(fd, TCSANOW, &raw);
  int queued = -1;
  ::ioctl(fd, FIONREAD, &queued);
  ::tcsetattr(fd, TCSANOW, &now);
  return queued;
}

int witness_out = -1;

extern "C" void report_and_end(int signal) {
  const unsigned char number = static_cast<unsigned char>(signal);
  static_cast<void>(::write(witness_out, &number, 1));
  ::_exit(0);
}

// In the forked child, before the program starts: a second member of its process group,
// which holds the write end of `witness` open for as long as it lives.
void start_witness(const int witness[2]) {
  const pid_t pid = ::fork();
  if (pid < 0) ::_exit(126);
  if (pid == 0) {
    plain_signals();
    // The session's end hangs up the group in front: only the signals asked about count.
    witness_out = witness[1];
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, report_and_end);
    ::signal(SIGQUIT, report_and_end);
    const pid_t self = ::getpid();
    if (::write(witness[1], &self, sizeof self) != sizeof self) ::_exit(126);
    // Off the terminal, so that it keeps nothing open when the program has ended.
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != witness[1]) ::close(fd);
    }
    for (;;) ::pause();
  }
  ::close(witness[0]);
  ::close(witness[1]);
}

// The forked child's side of job control, as Start::job_control describes it.
[[noreturn]] void run_under_job_control(const std::vector<std::string>& command,
                                        const Start& start) {
  // A shell takes the terminal back while it is in the background itself.
  ::signal(SIGTTOU, SIG_IGN);
  termios modes_at_start{};
  if (::tcgetattr(STDIN_FILENO, &modes_at_start) != 0) ::_exit(126);
  const int flags_at_start = ::fcntl(STDIN_FILENO, F_GETFL);
  // The modes that the stand-in leaves the terminal in for the program.
  termios left = modes_at_start;
  const termios editing = line_editor_modes(modes_at_start);
  if (start.in_background) {
    left = line_editor_modes(modes_at_start);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &left);
  }
  const auto report_queue = [&] {
    if (!start.report_queue) return;
    note("[queued " + std::to_string(queued_on(STDIN_FILENO)) + "]");
  };
  // SIGUSR1 tells the stand-in to continue the program; the program starts with the mask
  // of the Start.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &usr1, nullptr);
  int go[2];
  if (::pipe(go) != 0) ::_exit(126);
  const pid_t pid = ::fork();
  if (pid < 0) ::_exit(126);
  if (pid == 0) {
    ::setpgid(0, 0);
    char byte;
    ::close(go[1]);
    // Wait until the terminal belongs to our group, or the program's first use of it stops us.
    if (::read(go[0], &byte, 1) != 1) ::_exit(126);
    run_program(command, start);
  }
  ::setpgid(pid, pid);
  if (!start.in_background) ::tcsetpgrp(STDIN_FILENO, pid);
  ::close(go[0]);
  if (::write(go[1], "g", 1) != 1) ::_exit(126);
  int status = 0;
  for (bool first = true;; first = false) {
    if (::waitpid(pid, &status, WUNTRACED) < 0) ::_exit(126);
    if (!WIFSTOPPED(status)) break;
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    termios now{};
    const bool restored = ::tcgetattr(STDIN_FILENO, &now) == 0 && same_modes(now, left);
    note(restored ? "[stopped]" : "[stopped with the terminal changed]");
    report_queue();
    left = modes_at_start;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &left);
    const Start::AfterStop after = first ? start.after_first_stop : Start::AfterStop::front;
    if (after == Start::AfterStop::front_on_sigusr1) {
      note("[waiting]");
      int signal = 0;
      if (::sigwait(&usr1, &signal) != 0) ::_exit(126);
    }
    if (after == Start::AfterStop::editing_until_sigusr1) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &editing);
      note("[editing]");
      int signal = 0;
      if (::sigwait(&usr1, &signal) != 0) ::_exit(126);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &left);
    }
    if (after != Start::AfterStop::background) ::tcsetpgrp(STDIN_FILENO, pid);
    ::kill(-pid, SIGCONT);
  }
  ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
  report_queue();
  note(::fcntl(STDIN_FILENO, F_GETFL) == flags_at_start ? "[flags kept]" : "[flags changed]");
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    ::kill(::getpid(), WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

}  // namespace

Terminal::Terminal(const std::vector<std::string>& command, const Start& start) {
  winsize size{24, 80, 0, 0};
  // The child waits for a byte on `go` until the modes at the start have been read here, so
  // that the program cannot have changed them before.
  int go[2];
  if (::pipe(go) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  int witness[2] = {-1, -1};
  if (start.group_witness && ::pipe(witness) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  int held[2][2] = {{-1, -1}, {-1, -1}};
  if (start.held && (::pipe2(held[0], O_CLOEXEC) != 0 || ::pipe2(held[1], O_CLOEXEC) != 0)) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  using Controlling = Start::Controlling;
  int other_slave = -1;
  if (start.controlling != Controlling::yes &&
      ::openpty(&master_, &other_slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  controlling_ = start.controlling == Controlling::yes;
  if (start.controlling == Controlling::none) {
    pid_ = ::fork();
  } else {
    int& master = start.controlling == Controlling::yes ? master_ : controlling_master_;
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
  }
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    ::close(go[1]);
    held_out = held[0][1];
    held_in = held[1][0];
    if (witness[1] >= 0) start_witness(witness);
    if (start.controlling == Controlling::none) ::setsid();
    if (other_slave >= 0) {
      for (int fd = 0; fd < 3; ++fd) ::dup2(other_slave, fd);
      ::close(other_slave);
      ::close(master_);
    }
    char byte;
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(go[0]);
    if (start.nonblocking)
      ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    if (start.job_control) run_under_job_control(command, start);
    run_program(command, start);
  }
  ::close(go[0]);
  if (start.held) {
    ::close(held[0][1]);
    ::close(held[1][0]);
    held_pid_ = held[0][0];
    held_release_ = held[1][1];
  }
  if (other_slave >= 0) ::close(other_slave);
  if (witness[1] >= 0) {
    ::close(witness[1]);
    witness_ = witness[0];
    // The witness's first word is its process ID.
    if (::read(witness_, &witness_pid_, sizeof witness_pid_) != sizeof witness_pid_) {
      throw std::runtime_error("the witness did not start");
    }
  }
  // As a terminal in a UTF-8 locale is set up (xterm, tmux): a key's UTF-8 bytes are one
  // character.
  termios utf8{};
  if (start.utf8 && ::tcgetattr(master_, &utf8) == 0 && (utf8.c_iflag & IUTF8) == 0) {
    utf8.c_iflag |= IUTF8;
    ::tcsetattr(master_, TCSANOW, &utf8);
  }
  ::tcgetattr(master_, &modes_at_start_);
  if (!start.typed_before.empty()) {
    // In the terminal's input queue before the program starts: its echo says so.
    type(start.typed_before);
    wait_for(start.typed_before.substr(0, start.typed_before.find('\n')));
  }
  const char byte = 1;
  static_cast<void>(::write(go[1], &byte, 1));
  ::close(go[1]);
}

Terminal::~Terminal() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (witness_ >= 0) {
    // The program's child, not ours: ended here where it still waits, reaped by its parent.
    if (witness_signal_ == 0) ::kill(witness_pid_, SIGKILL);
    ::close(witness_);
  }
  ::close(master_);
  if (controlling_master_ >= 0) ::close(controlling_master_);
  if (held_pid_ >= 0) ::close(held_pid_);
  if (held_release_ >= 0) ::close(held_release_);
}

pid_t Terminal::held_program() {
  pid_t pid = -1;
  if (::read(held_pid_, &pid, sizeof pid) != sizeof pid) {
    throw std::runtime_error("the held program did not start");
  }
  return pid;
}

void Terminal::release_program() {
  const char byte = 1;
  if (::write(held_release_, &byte, 1) != 1) throw std::runtime_error("cannot release");
  ::close(held_release_);
  held_release_ = -1;
}

void Terminal::read_available() {
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;
    screen_.append(buffer, static_cast<std::size_t>(n));
  }
}

int Terminal::queued() {
  const char* name = ::ptsname(master_);
  const int slave = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal's other side");
  const int count = queued_on(slave);
  ::close(slave);
  return count;
}

int Terminal::witness_signal(int milliseconds) {
  if (witness_signal_ != 0) return witness_signal_;
  pollfd p{witness_, POLLIN, 0};
  if (::poll(&p, 1, milliseconds) <= 0) return 0;
  unsigned char number = 0;
  if (::read(witness_, &number, 1) == 1) witness_signal_ = number;
  return witness_signal_;
}

void Terminal::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Terminal::settle() {
  const char* name = ::ptsname(master_);
  const int slave = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("cannot open the terminal's other side");
  pollfd p{slave, POLLIN, 0};
  static_cast<void>(::poll(&p, 1, 0));
  ::close(slave);
}

pid_t Terminal::foreground_group() const {
  return ::tcgetpgrp(master_);
}

void Terminal::signal(int signal) {
  // A terminal that is not the program's controlling one has no foreground process group of
  // the program's: the signal goes to the program itself.
  pid_t target = pid_;
  if (controlling_) {
    const pid_t group = ::tcgetpgrp(master_);
    if (group <= 0) throw std::runtime_error("the terminal has no foreground process group");
    target = -group;
  }
  if (::kill(target, signal) != 0) throw std::runtime_error("cannot send a signal");
}

void Terminal::read_some(int milliseconds) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, milliseconds) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    screen_.append(buffer, static_cast<std::size_t>(n));
  } else {
    // The program has closed its side of the terminal (EIO on Linux): nothing more comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 20)));
  }
}

bool Terminal::wait_for(std::string_view text, int milliseconds, int times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (occurrences(screen_, text) < times) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_some(static_cast<int>(left.count()));
  }
  return true;
}

bool Terminal::reap(int options) {
  rusage usage{};
  if (::wait4(pid_, &status_, options, &usage) != pid_) return false;
  reaped_ = true;
  cpu_milliseconds_ = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  return true;
}

bool Terminal::still_running_after(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (reap(WNOHANG)) return false;
    read_some(10);
  }
  return true;
}

int Terminal::wait_status(int milliseconds) {
  if (reaped_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      reap(0);
      return -1;
    }
    read_some(10);
  }
  // Whatever the program wrote last is still on its way through the terminal.
  for (int i = 0; i < 5; ++i) read_some(10);
  return status_;
}

termios Terminal::modes() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) throw std::runtime_error("tcgetattr");
  return t;
}

termios line_editor_modes(const termios& modes) {
  termios editing = modes;
  editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  editing.c_cc[VMIN] = 1;
  editing.c_cc[VTIME] = 0;
  return editing;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string proc_text(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

int occurrences(std::string_view screen, std::string_view text) {
  int count = 0;
  for (std::size_t at = screen.find(text); at != std::string_view::npos;
       at = screen.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

}  // namespace test
