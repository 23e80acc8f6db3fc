#include <io.h>
#include <windows.h>

#include <climits>
#include <cstddef>
#include <cstdlib>

#include "console/console.hpp"

// The standard descriptors stay in text mode: the C runtime turns "\n" into CR LF on output,
// and a CR on input is white space to the reads anyway.

namespace console {

std::size_t StandardInput::read(char* buffer, std::size_t size) {
  const int n = ::_read(0, buffer, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

namespace {

// The console's input mode before the typing was hidden, for the Ctrl-C handler too.
HANDLE hidden_input = nullptr;
DWORD shown_mode = 0;

BOOL WINAPI show_typing_again(DWORD) {
  if (hidden_input != nullptr) ::SetConsoleMode(hidden_input, shown_mode);
  return FALSE;  // and then the default handler ends the program
}

}  // namespace

// With echo off the console does not show the Enter either, so the line end is written here,
// to the console and not into an output that may be redirected.
// A console has no stop and continue: the entry never starts anew.
bool StandardInput::entry_restarted() {
  return false;
}

void StandardInput::hide_typing(bool hidden) {
  if (hidden) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (hidden_input != nullptr || !::GetConsoleMode(input, &mode)) return;
    shown_mode = mode;
    hidden_input = input;
    ::SetConsoleCtrlHandler(show_typing_again, TRUE);
    if (!::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
      hidden_input = nullptr;
      ::SetConsoleCtrlHandler(show_typing_again, FALSE);
    }
    return;
  }
  if (hidden_input == nullptr) return;
  ::SetConsoleMode(hidden_input, shown_mode);
  hidden_input = nullptr;
  ::SetConsoleCtrlHandler(show_typing_again, FALSE);
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  DWORD written;
  if (::GetConsoleMode(output, &mode)) ::WriteConsoleA(output, "\r\n", 2, &written, nullptr);
}

// Windows has neither SIGPIPE nor SIGXFSZ: a failed write is a failed write already.
void ignore_write_signals() noexcept {}

bool StandardOutput::write(const char* data, std::size_t size) {
  while (size != 0) {
    const unsigned chunk = static_cast<unsigned>(size > INT_MAX ? INT_MAX : size);
    const int n = ::_write(1, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The descriptor is in text mode, where the characters read are not the file's bytes (CR LF
// reads as one), so no offset can be computed from them: what was read ahead stays read.
// Files are read by one thread here.
FileAccess* StandardInput::file_access() {
  return nullptr;
}

void StandardInput::return_unread(std::size_t) noexcept {}

void closing_pause(Console& console) {
  console.out.flush();
  // The command processor's own PAUSE; whether it could run does not matter.
  static_cast<void>(std::system("PAUSE"));
}

}  // namespace console
