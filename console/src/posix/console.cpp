#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/console.hpp"
#include "terminal_modes.hpp"

namespace console {
namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking descriptor that we did not set up: wait for room instead of spinning.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool write_all(int fd, std::string_view text) {
  return write_all(fd, text.data(), text.size());
}

// The modes of the terminal while the password is typed; empty while it is shown.
std::optional<posix::TerminalModes> hidden_typing;

}  // namespace

std::size_t StandardInput::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return 0;
    } else if (errno != EINTR) {
      return 0;
    }
  }
}

// No echo, but the line end that ends the typing still moves to the next line.
void StandardInput::hide_typing(bool hidden) {
  if (!hidden) {
    hidden_typing.reset();
    return;
  }
  if (hidden_typing || ::isatty(STDIN_FILENO) != 1) return;
  hidden_typing.emplace(STDIN_FILENO);
  if (!hidden_typing->ok()) {
    hidden_typing.reset();
    return;
  }
  termios unseen = hidden_typing->saved();
  unseen.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
  unseen.c_lflag |= ECHONL;
  // In the background this waits for the next continue in the foreground.
  static_cast<void>(hidden_typing->change(unseen, TCSANOW));
}

// With SIGPIPE and SIGXFSZ ignored, a write to a pipe that nobody reads or past the limit of
// a file's size fails like any other failed write, instead of killing the program.
StandardOutput::StandardOutput() noexcept {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool StandardOutput::write(const char* data, std::size_t size) {
  return write_all(STDOUT_FILENO, data, size);
}

namespace {

// The signal that the terminal would have sent for `key`, had its signal keys been on.
int signal_for(unsigned char key, const termios& modes) {
  if ((modes.c_lflag & ISIG) == 0 || key == _POSIX_VDISABLE) return 0;
  if (key == modes.c_cc[VINTR]) return SIGINT;
  if (key == modes.c_cc[VQUIT]) return SIGQUIT;
  if (key == modes.c_cc[VSUSP]) return SIGTSTP;
  return 0;
}

constexpr int no_key = -1;     // the terminal has no more input, or it failed
constexpr int continued = -2;  // the program was stopped and has been continued

// Waits for one key and returns its first byte. The other bytes of a key that sends several
// (an arrow sends three) are read and dropped, with a short wait for any that come late. The
// caught signals act only inside ppoll(), which `waiting` unblocks.
int wait_for_key(posix::TerminalModes& modes, const sigset_t& waiting) {
  unsigned char key[32];
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::ppoll(&p, 1, nullptr, &waiting) < 0) {
      if (errno != EINTR) return no_key;
      if (modes.take_continued()) return continued;
      continue;
    }
    if ((p.revents & POLLIN) == 0) continue;
    // Also on a descriptor that another program left non-blocking: poll() has said there is
    // something to read, and a spurious EAGAIN only means waiting again.
    const ssize_t n = ::read(STDIN_FILENO, key, sizeof key);
    if (n > 0) break;
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return no_key;
  }
  unsigned char rest[32];
  pollfd p{STDIN_FILENO, POLLIN, 0};
  for (int drains = 0; drains < 8 && ::poll(&p, 1, 20) > 0; ++drains) {
    if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }
  return key[0];
}

// Lets `signal` act on the program now, through the handler of TerminalModes; after a stop,
// the continue is seen before this returns.
void deliver(int signal) {
  sigset_t these;
  sigemptyset(&these);
  sigaddset(&these, signal);
  sigaddset(&these, SIGCONT);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &these, nullptr);
  ::sigprocmask(SIG_BLOCK, &these, nullptr);
}

void pause_for_key(posix::TerminalModes& modes, const sigset_t& waiting) {
  constexpr std::string_view prompt = "Press any key to continue . . . ";
  // One key, unseen and without Enter. The signal keys come in as keys too, so that the
  // terminal is set back before their signal acts.
  termios one_key = modes.saved();
  one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  one_key.c_cc[VMIN] = 1;
  one_key.c_cc[VTIME] = 0;
  // What was typed ahead is dropped when the pause starts, and only then.
  int when = TCSAFLUSH;
  std::string_view shown = prompt;
  for (;;) {
    // The modes first, then the prompt: a key typed once the prompt is seen must not be
    // dropped with what was typed ahead.
    if (!posix::in_foreground(STDIN_FILENO) || !modes.change(one_key, when)) return;
    if (!write_all(STDOUT_FILENO, shown)) break;
    when = TCSANOW;
    shown = {};
    const int key = wait_for_key(modes, waiting);
    if (key == continued) {
      shown = "\nPress any key to continue . . . ";
      continue;
    }
    if (key == no_key) break;
    const int signal = signal_for(static_cast<unsigned char>(key), modes.saved());
    if (signal == 0) break;
    // An interrupt or quit ends the program here; after a stop and a continue the pause
    // waits again. One that was ignored from the start ends the pause, a suspend does not.
    deliver(signal);
    if (modes.take_continued()) {
      shown = "\nPress any key to continue . . . ";
    } else if (signal != SIGTSTP) {
      break;
    }
  }
  modes.restore(TCSAFLUSH);
  write_all(STDOUT_FILENO, "\n");
}

}  // namespace

void StandardInput::give_back(std::size_t count) noexcept {
  struct stat info;
  if (count == 0 || ::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return;
  static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR));
}

void closing_pause(Console& console) {
  console.out.flush();
  console.input_source.give_back(console.in.unread());
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return;
  // A job in the background leaves the terminal, its modes and its input to the one in front.
  if (!posix::in_foreground(STDIN_FILENO)) return;
  sigset_t caught;
  sigemptyset(&caught);
  posix::add_caught_signals(caught);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &caught, &before);
  {
    posix::TerminalModes modes(STDIN_FILENO);
    if (modes.ok()) pause_for_key(modes, before);
  }
  // A signal that came after the key acts now, with the terminal as it was.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace console
