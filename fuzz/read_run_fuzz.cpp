#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/input.hpp"
#include "fuzz_input.hpp"

// Runs of whole numbers against one exact read after the other, in every way this CPU has:
// the same numbers in the same order, the same end, and the same characters taken.
namespace {

struct Reading {
  std::vector<std::int32_t> numbers;
  console::ReadStatus end = console::ReadStatus::ok;
  std::uint64_t consumed = 0;
  bool operator==(const Reading&) const = default;
};

Reading one_by_one(const std::uint8_t* data, std::size_t size, std::int32_t stop) {
  FuzzInput input(data, size);
  console::Input in(input.source);
  Reading r;
  for (;;) {
    const auto x = in.read_whole();
    if (!x) {
      r.end = x.status;
      break;
    }
    r.numbers.push_back(x.value);
    if (x.value <= stop) break;
  }
  r.consumed = in.consumed();
  return r;
}

Reading in_runs(const std::uint8_t* data, std::size_t size, std::int32_t stop) {
  FuzzInput input(data, size);
  console::Input in(input.source);
  Reading r;
  std::int32_t values[256];
  for (;;) {
    const auto run = in.read_whole_run(values, 256, stop);
    r.numbers.insert(r.numbers.end(), values, values + run.count);
    if (run.stopped) break;
    if (run.status != console::ReadStatus::ok) {
      r.end = run.status;
      break;
    }
    if (run.count != 256) std::abort();  // a run ends early only at a stop or a failed read
  }
  r.consumed = in.consumed();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const console::detail::RunPath* paths;
  const std::size_t count = console::detail::run_paths(&paths);
  for (const std::int32_t stop : {0, -1, 100}) {
    const Reading expected = one_by_one(data, size, stop);
    for (std::size_t i = 0; i < count; ++i) {
      console::detail::choose_run_path(paths[i].name);
      if (!(in_runs(data, size, stop) == expected)) std::abort();
    }
  }
  return 0;
}
