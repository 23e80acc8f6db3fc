#include "dialogue.hpp"

#include <cstdint>
#include <iterator>

namespace tallyo {

void dialogue(console::Input& in, console::Output& out) {
  // 128 bits: no input that can be typed or piped in passes 2^127 with 32-bit numbers.
  console::int128 sum = 0;
  std::int32_t values[1024];
  for (;;) {
    // Most numbers come in runs of plain ones, read many at a time; each run ends at the
    // first that is not positive (a 0), or before one that the exact read below takes.
    const auto run = in.read_whole_run(values, std::size(values), 0);
    std::int64_t run_sum = 0;  // below 1024 * 2^31
    for (std::size_t i = 0; i < run.count; ++i) run_sum += values[i];
    sum += run_sum;
    if (run.stopped) break;
    if (run.count != 0) continue;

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
    if (read.status == console::ReadStatus::end_of_input || read.value <= 0) break;
    sum += read.value;
  }

  out.format("Sum: %i", sum);
}

}  // namespace tallyo
