/*
 * Runs the summing dialogue on the console, pauses, then returns 0.
 */
#include "console/console.hpp"
#include "tallyo/dialogue.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console::closing_pause(console);
  return 0;
}
