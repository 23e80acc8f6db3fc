#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "run_kernel.hpp"
#include "support/readings.hpp"

// Runs of whole numbers, as values and as totals, against one exact read after the other,
// with every kernel this CPU has: the same numbers in the same order or the same total, the
// same end, and the same characters taken. The first byte sets the room each run of values
// is given (1 to 256), allocated at exactly that size, so that a write past it is seen; the
// rest is the fuzz input as every target reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = std::size_t{data[0]} + 1;
  ++data;
  --size;
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  FuzzInput total_oracle(data, size);
  const test::Totalled total = test::total_one_by_one(total_oracle.source);
  for (std::size_t i = 0; i < count; ++i) {
    console::detail::choose_run_kernel(kernels[i].name);
    FuzzInput input(data, size);
    if (!(test::total_in_runs(input.source) == total)) std::abort();
  }
  for (const std::int32_t stop : {0, -1, 100}) {
    FuzzInput oracle(data, size);
    const test::Reading expected = test::read_one_by_one(oracle.source, stop);
    for (std::size_t i = 0; i < count; ++i) {
      console::detail::choose_run_kernel(kernels[i].name);
      FuzzInput input(data, size);
      if (!(test::read_in_runs(input.source, stop, capacity, 0) == expected)) std::abort();
    }
  }
  return 0;
}
