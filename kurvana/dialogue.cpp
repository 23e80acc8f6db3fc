#include "kurvana/dialogue.hpp"

namespace kurvana {

void dialogue(console::Input& in, console::Output& out) {
  out.prompt("Enter x value: ");
  const auto read = in.read_real();
  if (!read) {
    out.line(read.status == console::ReadStatus::end_of_input ? "[ERROR] No input."
                                                              : "[ERROR] Not a number.");
    return;
  }
  const float x = read.value;

  // Ordered comparisons only: a value that compares unordered fails each test and gets 1.
  float y;
  if (x < -1) {
    y = -1;
  } else if (x >= -1 && x < 0) {
    y = -(x * x);
  } else if (x >= 0 && x < 1) {
    y = x * x;
  } else {
    y = 1;
  }

  out.format("y = %f\n", static_cast<double>(y));
}

}  // namespace kurvana
