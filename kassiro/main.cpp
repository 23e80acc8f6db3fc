#include "console/console.hpp"
#include "kassiro/dialogue.hpp"
#include "kassiro/setting.hpp"

int main() {
  console::Console console;
  kassiro::Setting setting;
  kassiro::load_setting(KASSIRO_SETTING, setting);
  kassiro::dialogue(console.in, console.out, setting);
  console::closing_pause(console);
  return 0;
}
