/*
 * Runs the dialogue for x and y, pauses, then returns 0.
 */
#include "console/console.hpp"
#include "kurvana/dialogue.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  kurvana::dialogue(console.in, console.out);
  console::closing_pause(console);
  return 0;
}
