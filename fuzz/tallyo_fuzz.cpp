#include <cstdlib>
#include <string>

#include "console/output.hpp"
#include "fuzz_input.hpp"
#include "reference.hpp"
#include "tallyo/dialogue.hpp"

// The whole dialogue on the fuzz input, beside a total worked out with the reference read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string text = run_dialogue(input, tallyo::dialogue);
  std::string expected;
  std::uint64_t sum = 0;  // a fuzz input is far too short to pass 2^64
  for (std::size_t pos = 0;;) {
    const auto read = reference::whole(input.text, pos);
    pos = read.end;
    if (read.result.status == console::ReadStatus::no_number) {
      expected = "[ERROR] Not a whole number.\n";
    } else if (read.result.out_of_range()) {
      expected = "[ERROR] Number out of range.\n";
    }
    if (!read.result || read.result.value <= 0) break;
    sum += static_cast<std::uint64_t>(read.result.value);
  }
  expected += "Sum: " + std::to_string(sum);
  if (text != expected) std::abort();
  return 0;
}
