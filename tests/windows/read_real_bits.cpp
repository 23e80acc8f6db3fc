// Reads real numbers from standard input until none is left, and prints the bits of each as
// eight hexadecimal digits on a line of its own: the Windows build's reads, checked from the
// outside against a table.
#include <bit>
#include <cstdint>
#include <string_view>

#include "console/console.hpp"

int main() {
  console::ignore_write_signals();
  console::Console console;
  for (;;) {
    const auto r = console.in.read_real();
    if (!r) break;
    const auto bits = std::bit_cast<std::uint32_t>(r.value);
    char hex[8];
    for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(bits >> (28 - 4 * i)) & 15];
    console.out.line(std::string_view(hex, sizeof hex));
  }
  console.out.flush();
  return 0;
}
