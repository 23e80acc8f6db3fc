#include <cstdint>
#include <cstdlib>

#include "console/input.hpp"
#include "fuzz_input.hpp"
#include "support/readings.hpp"

// Runs of whole numbers against one exact read after the other, in every way this CPU has:
// the same numbers in the same order, the same end, and the same characters taken. The first
// byte sets the room each run is given (1 to 256 values), allocated at exactly that size, so
// that a write past it is seen; the rest is the fuzz input as every target reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = std::size_t{data[0]} + 1;
  ++data;
  --size;
  const console::detail::RunPath* paths;
  const std::size_t count = console::detail::run_paths(&paths);
  for (const std::int32_t stop : {0, -1, 100}) {
    FuzzInput oracle(data, size);
    const test::Reading expected = test::read_one_by_one(oracle.source, stop);
    for (std::size_t i = 0; i < count; ++i) {
      console::detail::choose_run_path(paths[i].name);
      FuzzInput input(data, size);
      if (!(test::read_in_runs(input.source, stop, capacity, 0) == expected)) std::abort();
    }
  }
  return 0;
}
