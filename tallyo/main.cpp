#include "console/console.hpp"
#include "tallyo/dialogue.hpp"

int main() {
  console::Console console;
  tallyo::dialogue(console.in, console.out);
  console::closing_pause(console);
  return 0;
}
