/*
 * Reads real numbers from the fuzz input one after another and aborts at the first whose status,
 * stopping place or value bits differ from the reference's.
 */
#include <bit>
#include <cstdlib>

#include "console/input.hpp"
#include "fuzz_input.hpp"
#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  console::Input in(input.source);
  for (;;) {
    const auto pos = static_cast<std::size_t>(in.consumed());
    const auto expected = reference::real(input.text, pos);
    const auto actual = in.read_real();
    if (actual.status != expected.result.status || in.consumed() != expected.end) std::abort();
    // Bit for bit: -0 is not 0.
    if (actual && std::bit_cast<std::uint32_t>(actual.value) !=
                      std::bit_cast<std::uint32_t>(expected.result.value)) {
      std::abort();
    }
    // A read that finds no number stops right at that text, so repeating it would loop forever.
    if (!actual) break;
  }
  return 0;
}
