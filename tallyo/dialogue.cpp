#include "dialogue.hpp"

#include <cstdint>
#include <iterator>

namespace tallyo {

void dialogue(console::Input& in, console::Output& out) {
  // 128 bits: no input that can be typed or piped in passes 2^127 with 32-bit numbers.
  console::int128 sum = 0;
  std::int32_t values[1024];
  for (;;) {
    // Many numbers a call, up to the first that is not positive, or the first read that
    // finds no number.
    const auto run = in.read_whole_run(values, std::size(values), 0);
    std::int64_t run_sum = 0;  // below 1024 * 2^31
    for (std::size_t i = 0; i < run.count; ++i) run_sum += values[i];
    // The number that ends the total is not positive: it adds nothing.
    if (run.stopped) run_sum -= values[run.count - 1];
    sum += run_sum;
    if (run.stopped) break;
    if (run.status == console::ReadStatus::no_number) {
      out.line("[ERROR] Not a whole number.");
      break;
    }
    if (run.status == console::ReadStatus::above_range ||
        run.status == console::ReadStatus::below_range) {
      out.line("[ERROR] Number out of range.");
      break;
    }
    // The end of the input ends the total like a number that is not positive.
    if (run.status == console::ReadStatus::end_of_input) break;
  }

  out.format("Sum: %i", sum);
}

}  // namespace tallyo
