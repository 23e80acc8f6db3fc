#include <cstdint>
#include <cstdlib>

#include "console/input.hpp"
#include "fuzz_input.hpp"
#include "support/readings.hpp"

// Runs of whole numbers against one exact read after the other, in every way this CPU has:
// the same numbers in the same order, the same end, and the same characters taken.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const console::detail::RunPath* paths;
  const std::size_t count = console::detail::run_paths(&paths);
  for (const std::int32_t stop : {0, -1, 100}) {
    FuzzInput oracle(data, size);
    const test::Reading expected = test::read_one_by_one(oracle.source, stop);
    for (std::size_t i = 0; i < count; ++i) {
      console::detail::choose_run_path(paths[i].name);
      FuzzInput input(data, size);
      if (!(test::read_in_runs(input.source, stop, 256) == expected)) std::abort();
    }
  }
  return 0;
}
