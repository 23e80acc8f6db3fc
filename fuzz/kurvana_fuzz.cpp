/*
 * Builds the one output that the dialogue may give for the first number in the fuzz text, from the
 * reference read and the curve worked out here, and aborts on any difference.
 */
#include <cstdlib>
#include <string>

#include "console/output.hpp"
#include "fuzz_input.hpp"
#include "kurvana/dialogue.hpp"
#include "reference.hpp"

// The whole dialogue on the fuzz input: it writes what the reference read says it must.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string text = run_dialogue(input, kurvana::dialogue);
  const auto x = reference::real(input.text, 0).result;
  std::string expected = "Enter x value: ";
  if (x.status == console::ReadStatus::end_of_input) {
    expected += "[ERROR] No input.\n";
  } else if (!x) {
    expected += "[ERROR] Not a number.\n";
  } else {
    const float v = x.value;
    // -0.5 gives -0.25, 0.5 gives 0.25 and 3 gives 1. -0 is not below 0, so its square prints
    // without a sign.
    const float y = v < -1 ? -1.0f : v < 0 ? -(v * v) : v < 1 ? v * v : 1.0f;
    char line[64];
    std::snprintf(line, sizeof line, "y = %f\n", static_cast<double>(y));
    expected += line;
  }
  if (text != expected) std::abort();
  return 0;
}
