#include "tallyo/dialogue.hpp"

namespace tallyo {

void dialogue(console::Input& in, console::Output& out) {
  // Two words: no input that can be typed or piped in passes 2^128 with 32-bit numbers. A
  // long run in a regular file is first totalled in parts at once, where CPUs are free.
  console::Total sum = in.read_positive_total_in_parts();
  for (;;) {
    // The positive numbers up to the first that is not positive, or the first read that
    // finds no number; a long run comes in several calls.
    const auto run = in.read_positive_total();
    sum.add(run.total);
    if (run.stopped) break;
    switch (run.status) {
      case console::ReadStatus::ok:
        continue;
      case console::ReadStatus::no_number:
        out.line("[ERROR] Not a whole number.");
        break;
      case console::ReadStatus::above_range:
      case console::ReadStatus::below_range:
        out.line("[ERROR] Number out of range.");
        break;
      case console::ReadStatus::end_of_input:
        // The end of the input ends the total like a number that is not positive.
        break;
    }
    break;
  }

  out.format("Sum: %i", sum);
}

}  // namespace tallyo
