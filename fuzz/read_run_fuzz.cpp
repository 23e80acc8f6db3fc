#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "run_kernel.hpp"
#include "support/memory_streams.hpp"
#include "support/readings.hpp"

namespace {

// Plain numbers of exactly `size` bytes, each behind a blank.
std::string plain_numbers(std::size_t size) {
  std::string text;
  for (unsigned n = 1; text.size() < size; ++n) text += ' ' + std::to_string(n * 7919 % 100000 + 1);
  text.resize(size);
  return text;
}

// The total of a run of whole numbers with every kernel this CPU has, against one exact read
// after the other: the same total, the same end and the same characters taken, read as from
// a pipe and as from a file. Then each kernel on its own, with nothing more to come and with
// more, on a copy of the text allocated at exactly its size, so that a read past the end is
// seen: what it takes must be exactly what the exact read totals up to there. Both on the
// text (the input but for its first byte) and on the text amid plain numbers enough for
// whole chunks, which the kernels read at once where they are plain: the text then stands
// at a place of a chunk that the input's size and first byte set.
void check_every_kernel(std::string_view text, std::size_t largest_read) {
  const console::detail::RunKernel* kernels;
  const std::size_t count = console::detail::run_kernels(&kernels);
  test::ChunkSource oracle(text, largest_read);
  const test::Totalled total = test::total_one_by_one(oracle);
  const std::size_t length = text.size();
  const std::unique_ptr<char[]> copy(new char[length]);
  if (length != 0) std::memcpy(copy.get(), text.data(), length);
  for (std::size_t i = 0; i < count; ++i) {
    console::detail::choose_run_kernel(kernels[i].name);
    // As a terminal or a pipe gives it, and as a file does, whose reads never wait.
    for (const test::Reads reads : {test::Reads::may_wait, test::Reads::never_wait}) {
      test::ChunkSource input(text, largest_read, reads);
      if (!(test::total_in_runs(input) == total)) std::abort();
    }
    if (kernels[i].scan_total == nullptr) continue;
    // With nothing more to come, and with more behind the text.
    for (const bool more : {false, true}) {
      const console::detail::TotalScan scan =
          kernels[i].scan_total(copy.get(), copy.get() + length, more);
      if (scan.taken_end < copy.get() || scan.taken_end > copy.get() + length) std::abort();
      // A kernel may stop right after a plus sign, whose number it leaves to the exact read.
      auto taken_length = static_cast<std::size_t>(scan.taken_end - copy.get());
      if (taken_length != 0 && copy[taken_length - 1] == '+') --taken_length;
      test::ChunkSource taken(std::string_view(copy.get(), taken_length));
      const test::Totalled prefix = test::total_one_by_one(taken);
      if (prefix.total != scan.total || prefix.end != console::ReadStatus::end_of_input) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::size_t largest_read = size == 0 || data[0] >= 32 ? SIZE_MAX : std::size_t{data[0]} + 1;
  check_every_kernel(input.text, largest_read);
  constexpr std::size_t chunk = 64 * console::detail::block;
  const std::size_t before = chunk + (size * 131 + (size == 0 ? 0 : data[0])) % chunk;
  std::string amid = plain_numbers(before) + ' ';
  amid += input.text;
  amid += plain_numbers(2 * chunk);
  check_every_kernel(amid, SIZE_MAX);
  return 0;
}
