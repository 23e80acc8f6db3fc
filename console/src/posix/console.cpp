#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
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

// ppoll() where the system has it; pselect() elsewhere (macOS), which tells a hang-up from a
// byte only by the read that follows. Either unblocks `waiting` for the wait alone.
int wait_readable(int fd, const timespec* limit, const sigset_t& waiting, bool& hung_up) {
#if CONSOLE_HAVE_PPOLL
  pollfd p{fd, POLLIN, 0};
  const int n = ::ppoll(&p, 1, limit, &waiting);
  hung_up = n > 0 && (p.revents & POLLIN) == 0;
  return n;
#else
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  hung_up = false;
  return ::pselect(fd + 1, &readable, nullptr, nullptr, limit, &waiting);
#endif
}

// The modes of the terminal while the password is typed; empty while it is shown.
std::optional<posix::TerminalModes> hidden_typing;

}  // namespace

std::size_t StandardInput::read(char* buffer, std::size_t size) {
  if (hidden_typing) {
    // The entry waits as the pause does: with the caught signals blocked but inside the wait,
    // and with a look before every wait whether a stop and a continue came, however short
    // before it, after which the entry starts anew.
    sigset_t caught;
    sigemptyset(&caught);
    posix::add_caught_signals(caught);
    sigset_t waiting;
    ::sigprocmask(SIG_BLOCK, &caught, &waiting);
    std::size_t got = 0;
    for (;;) {
      if (hidden_typing->take_restarted()) {
        restarted_ = true;
        break;
      }
      // In the background only a read brings the stop (SIGTTIN) that waits for the front.
      const bool in_front = posix::in_front(STDIN_FILENO);
      if (in_front) {
        bool hung_up = false;
        const int n = wait_readable(STDIN_FILENO, nullptr, waiting, hung_up);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
      } else {
        ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
      }
      const ssize_t read = ::read(STDIN_FILENO, buffer, size);
      if (!in_front) ::sigprocmask(SIG_BLOCK, &caught, nullptr);
      if (read >= 0) {
        got = static_cast<std::size_t>(read);
        break;
      }
      if (errno != EINTR && errno != EAGAIN) break;
    }
    ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
    return got;
  }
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

bool StandardInput::entry_restarted() {
  const bool restarted = restarted_;
  restarted_ = false;
  return restarted;
}

// No echo, but the line end that ends the typing still moves to the next line. As a careful
// reader of a secret does it: what was typed before is dropped, and so is what was typed so
// far when a signal makes the program give the terminal back.
void StandardInput::hide_typing(bool hidden) {
  if (!hidden) {
    hidden_typing.reset();
    return;
  }
  if (hidden_typing || ::isatty(STDIN_FILENO) != 1) return;
  posix::ModeChange unseen;
  unseen.lflag_off = ECHO | ECHOE | ECHOK;
  unseen.lflag_on = ECHONL;
  unseen.secret = true;
  hidden_typing.emplace(STDIN_FILENO, unseen);
  if (!hidden_typing->ok()) hidden_typing.reset();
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

// How long the bytes of one key may take to arrive after its first: a terminal sends them at
// once, a slow line a little apart.
constexpr int rest_of_a_key_ms = 50;

enum class Wait { readable, timed_out, restarted, gone };

// Waits up to `ms` (-1: for ever) for the terminal to have a byte. The caught signals act only
// inside the wait, which `waiting` unblocks.
Wait wait_for_input(posix::TerminalModes& modes, const sigset_t& waiting, int ms) {
  for (;;) {
    // A timed wait, for the rest of a key, leaves a continue to the next wait for a key.
    if (ms < 0 && modes.take_restarted()) return Wait::restarted;
    timespec limit{ms / 1000, (ms % 1000) * 1000000L};
    bool hung_up = false;
    const int n = wait_readable(STDIN_FILENO, ms < 0 ? nullptr : &limit, waiting, hung_up);
    if (n > 0) return hung_up ? Wait::gone : Wait::readable;
    if (n == 0) return Wait::timed_out;
    if (errno != EINTR) return Wait::gone;
    // Continued in the background: the terminal belongs to the job in front.
    if (!posix::in_front(STDIN_FILENO)) return Wait::gone;
    if (ms >= 0) return Wait::timed_out;
  }
}

// Writes to the terminal with the caught signals free to act, so that a write that output
// stopped by XOFF holds up keeps no signal from ending the program.
bool write_waiting(std::string_view text, const sigset_t& waiting) {
  sigset_t blocked;
  ::sigprocmask(SIG_SETMASK, &waiting, &blocked);
  const bool written = write_all(STDOUT_FILENO, text);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  return written;
}

constexpr int no_byte = -1;  // none now
constexpr int no_more = -2;  // the terminal has no more input, or it failed

// One byte of the terminal.
int read_byte() {
  for (;;) {
    unsigned char byte;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return byte;
    // A descriptor that another program left non-blocking: poll() has said there is a byte,
    // and a spurious EAGAIN only means there is none after all.
    if (n < 0 && errno == EAGAIN) return no_byte;
    if (n == 0 || errno != EINTR) return no_more;
  }
}

// The next byte of a key whose first byte has come, if it comes soon.
int next_byte_of_key(posix::TerminalModes& modes, const sigset_t& waiting) {
  if (wait_for_input(modes, waiting, rest_of_a_key_ms) != Wait::readable) return -1;
  return read_byte();
}

// Takes the rest of a key that sends several bytes: an escape sequence (CSI or SS3, as arrow
// and function keys send them, or ESC and a character, as Alt and a key), or the rest of a
// UTF-8 character, so that none of it is left for the next program.
void take_rest_of_key(int first, posix::TerminalModes& modes, const sigset_t& waiting) {
  if (first == 0x1B) {
    const int second = next_byte_of_key(modes, waiting);
    if (second == '[') {
      // Parameters and intermediates up to the final byte; "ESC [ [" and a letter is the
      // Linux console's form of a function key.
      int c = next_byte_of_key(modes, waiting);
      if (c == '[') {
        next_byte_of_key(modes, waiting);
        return;
      }
      for (int i = 0; i < 32 && c >= 0x20 && c <= 0x3F; ++i) c = next_byte_of_key(modes, waiting);
    } else if (second == 'O') {
      next_byte_of_key(modes, waiting);
    } else if (second == 0x1B || second >= 0xC0) {
      // Alt with an arrow or function key, as PuTTY and rxvt send it (ESC ESC [ A), or with
      // a UTF-8 character: the ESC, then the whole of that key.
      take_rest_of_key(second, modes, waiting);
    }
    return;
  }
  // A UTF-8 lead byte says how many bytes follow it.
  const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
  for (int i = 0; i < more; ++i) {
    const int c = next_byte_of_key(modes, waiting);
    if (c < 0x80 || c > 0xBF) return;
  }
}

constexpr std::string_view pause_prompt = "Press any key to continue . . . ";

void pause_for_key(posix::TerminalModes& modes, const sigset_t& waiting) {
  if (!write_waiting(pause_prompt, waiting)) return;
  for (;;) {
    const Wait wait = wait_for_input(modes, waiting, -1);
    if (wait == Wait::restarted) {
      // Someone else has had the terminal: the prompt again, on a fresh line.
      if (!write_waiting("\n", waiting) || !write_waiting(pause_prompt, waiting)) return;
      continue;
    }
    if (wait != Wait::readable) return;
    const int key = read_byte();
    if (key == no_byte) continue;
    if (key == no_more) break;
    const int signal = signal_for(static_cast<unsigned char>(key), modes.saved());
    if (signal == 0) {
      take_rest_of_key(key, modes, waiting);
      break;
    }
    // The signal keys come in as keys, so that the terminal is set back before their signal
    // acts; they do what the terminal would have done: drop what was typed, restart output
    // that Ctrl-S stopped, show the key (^C) where ECHOCTL says so, and send the signal to
    // the program's process group, where it acts inside the next wait, or not at all where
    // it was blocked or ignored from the start.
    const termios& saved = modes.saved();
    if ((saved.c_lflag & NOFLSH) == 0) ::tcflush(STDIN_FILENO, TCIFLUSH);
    if ((saved.c_iflag & IXON) != 0) {
      // Linux's TCOON only undoes a TCOOFF; after one, it undoes a Ctrl-S too.
      ::tcflow(STDIN_FILENO, TCOOFF);
      ::tcflow(STDIN_FILENO, TCOON);
    }
    if ((saved.c_lflag & ECHO) != 0) {
      const bool control = (key < 0x20 && key != '\t') || key == 0x7F;
      const char caret[] = {'^', static_cast<char>(key == 0x7F ? '?' : key | 0x40)};
      const char itself = static_cast<char>(key);
      write_waiting(control && (saved.c_lflag & ECHOCTL) != 0 ? std::string_view(caret, 2)
                                                              : std::string_view(&itself, 1),
                    waiting);
    }
    ::kill(0, signal);
  }
  write_waiting("\n", waiting);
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
  if (!posix::in_front(STDIN_FILENO)) return;
  sigset_t caught;
  sigemptyset(&caught);
  posix::add_caught_signals(caught);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &caught, &before);
  {
    // One key, unseen and without Enter; what was typed ahead is dropped first, and the
    // modes are set before the prompt is shown, so that a key typed once it is seen counts.
    posix::ModeChange one_key;
    one_key.lflag_off = ICANON | ECHO | ISIG | IEXTEN;
    one_key.one_key = true;
    posix::TerminalModes modes(STDIN_FILENO, one_key);
    if (modes.applied()) pause_for_key(modes, before);
  }
  // A signal that came after the key acts now, with the terminal as it was.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace console
