// The total of a run of positive whole numbers, in a file of its own: only a program that
// totals (tallyo) links it, and with it the run kernels.
#include <cstdint>

#include "console/input.hpp"
#include "run_kernel.hpp"

namespace console {

template <bool Marked>
Input::WholeTotal Input::total_run(std::uint64_t* run_end) {
  // Each number is below 2^31, and a kernel's call adds at most a buffer's worth of them.
  constexpr std::uint64_t enough = std::uint64_t{1} << 62;
  const detail::TotalScanner scan = detail::run_kernel().scan_total;
  WholeTotal run{0, ReadStatus::ok, false};
  while (run.total < enough) {
    if (scan != nullptr) {
      const detail::TotalScan many = scan(pos_, end_);
      pos_ = const_cast<char*>(many.taken_end);
      run.total += many.total;
    }
    // What the kernel left, one number: the stop, another form, the end of the buffered data.
    if constexpr (Marked) *run_end = consumed();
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
  if constexpr (Marked) *run_end = consumed();
  return run;
}

Input::WholeTotal Input::read_positive_total() {
  return total_run<false>(nullptr);
}

Input::WholeTotal Input::read_positive_total(std::uint64_t& run_end) {
  return total_run<true>(&run_end);
}

}  // namespace console
