#include <io.h>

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

StandardOutput::StandardOutput() noexcept = default;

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

void closing_pause(Output& out) {
  out.flush();
  // The command processor's own PAUSE; whether it could run does not matter.
  static_cast<void>(std::system("PAUSE"));
}

}  // namespace console
