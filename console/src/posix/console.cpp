#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "console/console.hpp"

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

// With SIGPIPE ignored, a write to a pipe that nobody reads fails with EPIPE like any other
// failed write, instead of killing the program.
StandardOutput::StandardOutput() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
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

// Waits for one key and returns its first byte, or -1 when the terminal has no more input.
// The other bytes of a key that sends several (an arrow sends three) are read and dropped,
// with a short wait for any that come late.
int read_key() {
  unsigned char key[32];
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, key, sizeof key)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return -1;
  unsigned char rest[32];
  pollfd p{STDIN_FILENO, POLLIN, 0};
  for (int drains = 0; drains < 8 && ::poll(&p, 1, 20) > 0; ++drains) {
    if (::read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
  }
  return key[0];
}

}  // namespace

void closing_pause(Output& out) {
  out.flush();
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;

  constexpr char prompt[] = "Press any key to continue . . . ";
  if (!write_all(STDOUT_FILENO, prompt, sizeof prompt - 1)) return;

  // One key, unseen and without Enter. The signal keys come in as keys too, so that the
  // terminal is set back before their signal acts.
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  for (;;) {
    // TCSAFLUSH drops whatever was typed ahead.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) break;
    const int key = read_key();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    const int signal = key < 0 ? 0 : signal_for(static_cast<unsigned char>(key), saved);
    if (signal == 0) break;
    // The default action: an interrupt or quit ends the program here, and after a stop and
    // a continue the pause waits again. An interrupt or quit that is ignored ends the pause.
    std::raise(signal);
    if (signal != SIGTSTP) break;
  }
  write_all(STDOUT_FILENO, "\n", 1);
}

}  // namespace console
