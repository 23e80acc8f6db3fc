// The total of a run of positive whole numbers, in a file of its own: only a program that
// totals (tallyo) links it, and with it the run kernels.
#include <cstdint>

#include "console/input.hpp"
#include "run_kernel.hpp"

namespace console {

Input::WholeTotal Input::read_positive_total() {
  // Each number is below 2^31, and a kernel's call adds at most a buffer's worth of them.
  constexpr std::uint64_t enough = std::uint64_t{1} << 62;
  const detail::TotalScanner scan = detail::run_kernel().scan_total;
  WholeTotal run{0, ReadStatus::ok, false, consumed()};
  while (run.total < enough) {
    if (scan != nullptr) {
      const detail::TotalScan many = scan(pos_, end_);
      pos_ = const_cast<char*>(many.taken_end);
      run.total += many.total;
    }
    // What the kernel left, one number: the stop, another form, the end of the buffered data.
    run.run_end = consumed();
    const ReadResult<std::int32_t> one = read_whole();
    if (!one) {
      run.status = one.status;
      return run;
    }
    if (one.value <= 0) {
      run.stopped = true;
      return run;
    }
    run.total += static_cast<std::uint32_t>(one.value);
  }
  run.run_end = consumed();
  return run;
}

}  // namespace console
