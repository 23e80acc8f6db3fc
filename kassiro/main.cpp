/*
 * Loads the setting first, hands it to the dialogue with the console's streams, then pauses and
 * returns 0.
 */
#include "console/console.hpp"
#include "kassiro/dialogue.hpp"
#include "kassiro/setting.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  const kassiro::Setting setting = kassiro::load_setting(KASSIRO_SETTING);
  kassiro::dialogue(console.in, console.out, setting);
  console::closing_pause(console);
  return 0;
}
