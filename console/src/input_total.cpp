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
  // One number read exactly: false where the run ends with it, or with a read that finds none.
  const auto take_one = [&] {
    if constexpr (Marked) *run_end = consumed();
    const ReadResult<std::int32_t> one = read_whole();
    if (!one) {
      run.status = one.status;
      return false;
    }
    if (one.value <= 0) {
      run.stopped = true;
      return false;
    }
    run.total += static_cast<std::uint32_t>(one.value);
    return true;
  };
  if (scan == nullptr) {
    while (run.total < enough) {
      if (!take_one()) return run;
    }
  } else {
    // Where a read never waits, the scan leaves the last bytes of the buffer that no chunk can
    // take, and they are read again behind more data: so that the kernel reads them at once
    // too. Elsewhere a read before the data buffered is used up could wait for what the run
    // does not need.
    const bool reads_on = !source_.reads_wait();
    while (run.total < enough) {
      const bool more = reads_on && !ended_;
      const detail::TotalScan many = scan(pos_, end_, more);
      pos_ = const_cast<char*>(many.taken_end);
      run.total += many.total;
      if (more && unread() < detail::chunk_room) refill();
      // What the kernel left, one number: the stop, another form, the end of the buffered data.
      if (!take_one()) return run;
    }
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
