// Real numbers read with the console library until there are none, beside c/real_sum.c.
#include "console/console.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  double sum = 0;
  for (;;) {
    const auto x = console.in.read_real();
    if (!x) break;
    sum += static_cast<double>(x.value);
  }
  console.out.format("Sum: %f\n", sum);
  return 0;
}
