// Prints the run kernel that this CPU gets: checked under qemu with CPU models of each kind.
#include <cstdio>

#include "run_kernel.hpp"

int main() {
  std::puts(console::detail::run_kernel().name);
  return 0;
}
