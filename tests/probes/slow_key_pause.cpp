// The closing pause with a minute for the rest of a key instead of a moment, so that a test can
// type a key's bytes one at a time, each after the pause has taken the one before. It says its
// process ID first, for the test to see where it waits.
#include <unistd.h>

#include <string>

#include "console/console.hpp"
#include "posix/pause.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  console.out.line("pid " + std::to_string(::getpid()));
  console::detail::closing_pause(console, 60000);
  return 0;
}
