#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "console/console.hpp"
#include "descriptor_file.hpp"
#include "pause.hpp"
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
      if (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) return false;
        posix::act_on_signals();
      }
    } else if (n == 0 || errno != EINTR) {
      return false;
    } else {
      // Interrupted: a signal noted while the terminal's modes are changed acts now.
      posix::act_on_signals();
    }
  }
  return true;
}

// ppoll() where the system has it; pselect() elsewhere (macOS), which tells a hang-up from a
// byte only by the read that follows. Either unblocks `waiting` for the wait alone; `events`
// is POLLIN or POLLOUT.
int wait_for(int fd, short events, const timespec* limit, const sigset_t& waiting, bool& hung_up) {
#if CONSOLE_HAVE_PPOLL
  // Beside the terminal, the signalfd of the held stops: a stop ends the wait as a caught
  // signal does.
  const int stops = posix::held_stops_fd();
  pollfd p[2] = {{fd, events, 0}, {stops, POLLIN, 0}};
  const int n = ::ppoll(p, stops >= 0 ? 2 : 1, limit, &waiting);
  if (n > 0 && stops >= 0 && (p[1].revents & POLLIN) != 0) {
    errno = EINTR;
    return -1;
  }
  hung_up = n > 0 && (p[0].revents & events) == 0;
  return n;
#else
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(fd, &ready);
  hung_up = false;
  fd_set* const readable = events == POLLIN ? &ready : nullptr;
  fd_set* const writable = events == POLLIN ? nullptr : &ready;
  return ::pselect(fd + 1, readable, writable, nullptr, limit, &waiting);
#endif
}

int wait_readable(int fd, const timespec* limit, const sigset_t& waiting, bool& hung_up) {
  return wait_for(fd, POLLIN, limit, waiting, hung_up);
}

// A read and a write of the terminal wait with the caught signals blocked but inside the
// wait (ppoll): a signal acts on the main line, before the next wait, never between a look
// and a wait. Inside the wait the mask is the one the program had, but that a continue is
// always let in: a continue blocked from the start would otherwise never say that someone
// else has had the terminal.
class TerminalWaits {
 public:
  TerminalWaits() noexcept {
    sigset_t caught;
    sigemptyset(&caught);
    posix::add_caught_signals(caught);
    ::sigprocmask(SIG_BLOCK, &caught, &before_);
    waiting_ = before_;
    sigdelset(&waiting_, SIGCONT);
  }
  ~TerminalWaits() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  TerminalWaits(const TerminalWaits&) = delete;
  TerminalWaits& operator=(const TerminalWaits&) = delete;

  const sigset_t& waiting() const noexcept { return waiting_; }

  // Does `io` with the caught signals free to act, as inside a wait; errno is that of `io`. A
  // read or a write in the background lets its own stop (`stop`: SIGTTIN, SIGTTOU) in too, so
  // that the terminal stops the program as it stops any job there.
  template <class Io>
  auto with_signals_free(Io io, int stop = 0) const {
    sigset_t free = waiting_;
    if (stop != 0) posix::let_in_held_stop(stop, free);
    sigset_t blocked;
    ::sigprocmask(SIG_SETMASK, &free, &blocked);
    // What the opened mask let in acts first: a read in the background would stop the
    // program before a TERM that came while it was stopped could end it.
    decltype(io()) result = -1;
    if (posix::signals_noted()) {
      errno = EINTR;
    } else {
      result = io();
    }
    const int io_errno = errno;
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
    errno = io_errno;
    return result;
  }

  // Writes all of `text` as a wait: what was noted acts before each write, the write waits
  // for room (output stopped by Ctrl-S, a full buffer) inside ppoll, and is itself made with
  // the signals free, so that a signal that comes while it is held up ends it too.
  bool write(const char* data, std::size_t size) const {
    while (size != 0) {
      posix::act_on_signals();
      bool hung_up = false;
      const int ready = wait_for(STDOUT_FILENO, POLLOUT, nullptr, waiting_, hung_up);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || hung_up) return false;
      const int stop = posix::in_front(STDOUT_FILENO) ? 0 : SIGTTOU;
      const ssize_t n = with_signals_free([&] { return ::write(STDOUT_FILENO, data, size); }, stop);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        return false;
      }
    }
    return true;
  }
  bool write(std::string_view text) const { return write(text.data(), text.size()); }

 private:
  sigset_t before_;
  sigset_t waiting_;
};

// The password's entry: the terminal's modes while it is typed, and its reads.
class HiddenEntry {
 public:
  // No echo, but the line end that ends the typing still moves to the next line.
  HiddenEntry() noexcept : modes_(STDIN_FILENO, unseen()) {}

  bool ok() const noexcept { return modes_.ok(); }

  // Reads as the pause waits, with a look before every wait whether a stop and a continue
  // came, however short before it; then it reads nothing and `restarted` is set.
  std::size_t read(char* buffer, std::size_t size, bool& restarted) {
    const TerminalWaits waits;
    for (;;) {
      if (modes_.take_restarted()) {
        restarted = true;
        return 0;
      }
      // What a stop that did not happen took out of the terminal comes first.
      const std::size_t kept = modes_.take_kept(buffer, size);
      if (kept != 0) return kept;
      // In the background only a read brings the stop (SIGTTIN) that waits for the front.
      const bool in_front = posix::in_front(STDIN_FILENO);
      if (in_front) {
        bool hung_up = false;
        const int n = wait_readable(STDIN_FILENO, nullptr, waits.waiting(), hung_up);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
      }
      const auto read_now = [&] { return ::read(STDIN_FILENO, buffer, size); };
      const ssize_t read = in_front ? read_now() : waits.with_signals_free(read_now, SIGTTIN);
      if (read >= 0) return static_cast<std::size_t>(read);
      if (errno != EINTR && errno != EAGAIN) return 0;
    }
  }

 private:
  static posix::ModeChange unseen() {
    posix::ModeChange change;
    change.lflag_off = ECHO | ECHOE | ECHOK;
    change.lflag_on = ECHONL;
    change.secret = true;
    return change;
  }

  posix::TerminalModes modes_;
};

// The entry while the password is typed; empty while the typing is shown.
std::optional<HiddenEntry> hidden_entry;

}  // namespace

std::size_t StandardInput::read(char* buffer, std::size_t size) {
  if (hidden_entry) return hidden_entry->read(buffer, size, restarted_);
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

// As a careful reader of a secret does it: what was typed before is dropped, and so is what
// was typed so far when a signal makes the program give the terminal back.
void StandardInput::hide_typing(bool hidden) {
  if (!hidden) {
    hidden_entry.reset();
    return;
  }
  if (hidden_entry || ::isatty(STDIN_FILENO) != 1) return;
  hidden_entry.emplace();
  if (!hidden_entry->ok()) hidden_entry.reset();
}

FileAccess* StandardInput::file_access() {
  static posix::DescriptorFile file(STDIN_FILENO);
  return file.regular() ? &file : nullptr;
}

void StandardInput::return_unread(std::size_t count) noexcept {
  struct stat info;
  if (count == 0 || ::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return;
  static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR));
}

// With SIGPIPE and SIGXFSZ ignored, a write to a pipe that nobody reads or past the limit of
// a file's size fails like any other failed write, instead of killing the program.
void ignore_write_signals() noexcept {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool StandardOutput::write(const char* data, std::size_t size) {
  // While the terminal's modes are changed (the password's entry), a write to it waits as
  // its reads do.
  if (posix::modes_in_use() && ::isatty(STDOUT_FILENO) == 1) {
    const TerminalWaits waits;
    return waits.write(data, size);
  }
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

constexpr int no_byte = -1;  // none now
constexpr int no_more = -2;  // the terminal has no more input, or it failed

constexpr std::string_view pause_prompt = "Press any key to continue . . . ";

// The closing pause's reader of one key press: the terminal in its one-key modes, and the
// waits for a key and for the rest of it.
class KeyReader {
 public:
  explicit KeyReader(int rest_of_key_ms) noexcept
      : rest_of_key_ms_(rest_of_key_ms), modes_(STDIN_FILENO, one_key()) {}

  // Shows the prompt and waits for a key, which it takes whole.
  void pause() {
    if (!modes_.applied()) return;
    if (!waits_.write(pause_prompt)) return;
    for (;;) {
      const Wait wait = wait_for_input(-1);
      if (wait == Wait::restarted) {
        // Someone else has had the terminal: the prompt again, on a fresh line.
        if (!waits_.write("\n") || !waits_.write(pause_prompt)) return;
        continue;
      }
      if (wait != Wait::readable) return;
      const int key = read_byte();
      if (key == no_byte) continue;
      if (key == no_more) break;
      const int signal = signal_for(static_cast<unsigned char>(key), modes_.saved());
      if (signal == 0) {
        take_rest_of_key(key);
        break;
      }
      act_as_the_terminal(key, signal);
    }
    waits_.write("\n");
  }

 private:
  enum class Wait { readable, timed_out, restarted, gone };

  // One key, unseen and without Enter; what was typed ahead is dropped first, and the modes
  // are set before the prompt is shown, so that a key typed once it is seen counts.
  static posix::ModeChange one_key() {
    posix::ModeChange change;
    change.lflag_off = ICANON | ECHO | ISIG | IEXTEN;
    change.one_key = true;
    return change;
  }

  // Waits up to `ms` (-1: for ever) for the terminal to have a byte. A timed wait, for the
  // rest of a key, acts on a signal too and then waits for the time left, but leaves a
  // continue to the next wait for a key.
  Wait wait_for_input(int ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
      if (ms < 0) {
        if (modes_.take_restarted()) return Wait::restarted;
      } else {
        modes_.act_on_signals();
      }
      // Continued in the background: the terminal belongs to the job in front.
      if (!modes_.applied()) return Wait::gone;
      timespec left{};
      if (ms >= 0) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now());
        if (rest.count() < 0) return Wait::timed_out;
        left.tv_sec = static_cast<time_t>(rest.count() / 1000000000);
        left.tv_nsec = static_cast<long>(rest.count() % 1000000000);
      }
      bool hung_up = false;
      const int n =
          wait_readable(STDIN_FILENO, ms < 0 ? nullptr : &left, waits_.waiting(), hung_up);
      if (n > 0) return hung_up ? Wait::gone : Wait::readable;
      if (n == 0) return Wait::timed_out;
      if (errno != EINTR) return Wait::gone;
    }
  }

  // One byte of the terminal.
  static int read_byte() {
    for (;;) {
      unsigned char byte;
      const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return byte;
      // A descriptor that another program left non-blocking: poll() has said there is a
      // byte, and a spurious EAGAIN only means there is none after all.
      if (n < 0 && errno == EAGAIN) return no_byte;
      if (n == 0 || errno != EINTR) return no_more;
    }
  }

  // The next byte of a key whose first byte has come, if it comes soon.
  int next_byte_of_key() {
    if (wait_for_input(rest_of_key_ms_) != Wait::readable) return no_byte;
    return read_byte();
  }

  // Takes the rest of a key that sends several bytes: an escape sequence (CSI or SS3, as
  // arrow and function keys send them, or ESC and a character, as Alt and a key), or the
  // rest of a UTF-8 character, so that none of it is left for the next program.
  void take_rest_of_key(int first) {
    if (first == 0x1B) {
      const int second = next_byte_of_key();
      if (second == '[') {
        // Parameters and intermediates up to the final byte; "ESC [ [" and a letter is the
        // Linux console's form of a function key.
        int c = next_byte_of_key();
        if (c == '[') {
          next_byte_of_key();
          return;
        }
        for (int i = 0; i < 32 && c >= 0x20 && c <= 0x3F; ++i) c = next_byte_of_key();
      } else if (second == 'O') {
        next_byte_of_key();
      } else if (second == 0x1B || (second >= 0xC0 && utf8())) {
        // Alt with an arrow or function key, as PuTTY and rxvt send it (ESC ESC [ A), or
        // with a UTF-8 character: the ESC, then the whole of that key.
        take_rest_of_key(second);
      }
      return;
    }
    // On a terminal that is not set for UTF-8 (-iutf8) every byte is a character of its own.
    if (!utf8()) return;
    // A UTF-8 lead byte says how many bytes follow it.
    const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more; ++i) {
      const int c = next_byte_of_key();
      if (c < 0x80 || c > 0xBF) return;
    }
  }

  bool utf8() const { return (modes_.saved().c_iflag & IUTF8) != 0; }

  // The signal keys come in as keys, so that the terminal is set back before their signal
  // acts; they do what the terminal would have done: drop what was typed, restart output
  // that Ctrl-S stopped, show the key (^C) where ECHOCTL says so, and send the signal to the
  // program's process group, where it acts inside the next wait, or not at all where it was
  // blocked or ignored from the start.
  void act_as_the_terminal(int key, int signal) {
    const termios& saved = modes_.saved();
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
      waits_.write(control && (saved.c_lflag & ECHOCTL) != 0 ? std::string_view(caret, 2)
                                                             : std::string_view(&itself, 1));
    }
    // The terminal signals the group in front on it, where it is the program's controlling
    // terminal; any other terminal signals nobody here.
    if (posix::signals_reach_us(STDIN_FILENO)) ::kill(0, signal);
  }

  int rest_of_key_ms_;
  // The modes, then the waits, which block the caught signals once the modes are set and
  // keep the stops that the modes hold blocked in their waits; a signal that comes as they
  // end is acted on as the modes are put back.
  posix::TerminalModes modes_;
  TerminalWaits waits_;
};

}  // namespace

void closing_pause(Console& console) {
  detail::closing_pause(console, detail::rest_of_a_key_ms);
}

void detail::closing_pause(Console& console, int rest_of_key_ms) {
  console.out.flush();
  console.input_source.return_unread(console.in.unread());
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return;
  // A job in the background leaves the terminal, its modes and its input to the one in front.
  if (!posix::in_front(STDIN_FILENO)) return;
  KeyReader keys(rest_of_key_ms);
  keys.pause();
}

}  // namespace console
