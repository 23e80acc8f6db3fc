#include <cstdlib>

#include "console/input.hpp"
#include "fuzz_input.hpp"
#include "reference.hpp"

// Each read in turn must give the value, the status and the stopping place that the
// reference gives.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  console::Input in(input.source);
  for (;;) {
    const auto pos = static_cast<std::size_t>(in.consumed());
    const auto expected = reference::whole(input.text, pos);
    const auto actual = in.read_whole();
    if (actual.status != expected.result.status || in.consumed() != expected.end) std::abort();
    if (actual && actual.value != expected.result.value) std::abort();
    if (!actual) break;
  }
  return 0;
}
