#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_input.hpp"
#include "run_kernel.hpp"
#include "support/memory_streams.hpp"
#include "support/readings.hpp"

// The total of a run of whole numbers with every kernel this CPU has, against one exact read
// after the other: the same total, the same end and the same characters taken. Then each
// kernel on its own, on a copy of the text (the input but for its first byte) allocated at exactly
// its size, so that a read past the end is seen: what it takes must be exactly what the exact read
// totals up to there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  FuzzInput oracle(data, size);
  const test::Totalled total = test::total_one_by_one(oracle.source);
  const std::size_t length = oracle.text.size();
  const std::unique_ptr<char[]> copy(new char[length]);
  if (length != 0) std::memcpy(copy.get(), oracle.text.data(), length);
  for (std::size_t i = 0; i < count; ++i) {
    console::detail::choose_run_kernel(kernels[i].name);
    FuzzInput input(data, size);
    if (!(test::total_in_runs(input.source) == total)) std::abort();
    if (kernels[i].scan_total == nullptr) continue;
    const console::detail::TotalScan scan = kernels[i].scan_total(copy.get(), copy.get() + length);
    if (scan.taken_end < copy.get() || scan.taken_end > copy.get() + length) std::abort();
    // A kernel may stop right after a plus sign, whose number it leaves to the exact read.
    auto taken_length = static_cast<std::size_t>(scan.taken_end - copy.get());
    if (taken_length != 0 && copy[taken_length - 1] == '+') --taken_length;
    test::ChunkSource taken(std::string_view(copy.get(), taken_length));
    const test::Totalled prefix = test::total_one_by_one(taken);
    if (prefix.total != scan.total || prefix.end != console::ReadStatus::end_of_input) std::abort();
  }
  return 0;
}
