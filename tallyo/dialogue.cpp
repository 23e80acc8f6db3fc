#include "dialogue.hpp"

namespace tallyo {

void dialogue(console::Input& in, console::Output& out) {
  // 128 bits: no input that can be typed or piped in passes 2^127 with 32-bit numbers.
  console::int128 sum = 0;
  std::int32_t a;
  do {
    const auto read = in.read_whole();
    if (read.status == console::ReadStatus::no_number) {
      out.line("[ERROR] Not a whole number.");
      break;
    }
    if (read.out_of_range()) {
      out.line("[ERROR] Number out of range.");
      break;
    }
    // The end of the input ends the total like a number that is not positive.
    if (read.status == console::ReadStatus::end_of_input) break;
    a = read.value;
    if (a > 0) sum += a;
  } while (a > 0);

  out.format("Sum: %i", sum);
}

}  // namespace tallyo
