// Prints the way of reading runs of numbers that this CPU gets: checked under qemu with CPU
// models of each kind.
#include <cstdio>

#include "console/input.hpp"

int main() {
  std::puts(console::detail::chosen_run_path());
  return 0;
}
