// The password entry and the closing pause, as kassiro has them, for a test that stops the
// program at each of its system calls: "entry" reads the password and says whether it was
// 5807 (never the digits themselves), "pause" only pauses, "both" does one after the other.
// The pause gives the rest of a key a minute instead of a moment, so that a test can type
// it after it has seen the pause wait for it.
#include <string_view>

#include "console/console.hpp"
#include "posix/pause.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view what = argv[1];
  console::ignore_write_signals();
  console::Console console;
  if (what == "entry" || what == "both") {
    constexpr std::string_view prompt = "Enter password: ";
    console.out.prompt(prompt);
    const auto read = console.in.read_whole_hidden(prompt);
    console.out.line(read.value == 5807 ? "password right" : "password wrong");
  }
  if (what == "pause" || what == "both") console::detail::closing_pause(console, 60000);
  return 0;
}
