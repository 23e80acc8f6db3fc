#pragma once

// How Input::read_positive_total_in_parts() splits a file, and the points at which a test can
// watch it or change the file under it. The programs keep the defaults.

#include <cstddef>
#include <cstdint>

namespace console::detail {

struct PartsTuning {
  // The least that is left of a file, from the read position to its end, that is read in
  // parts: below it, starting threads costs more than they win (bench/README.md).
  std::uint64_t least_size = std::uint64_t{8} << 20;
  // The least size of a part: a smaller file has fewer parts than there are CPUs.
  std::uint64_t least_part = std::uint64_t{1} << 20;
  // How many threads may run, where not 0, instead of the CPUs that the file access gives.
  unsigned threads = 0;
  // Each total a part's reads give is counted this many times: a test makes a part's total
  // pass 2^64 with it without reading 2^33 numbers.
  std::uint64_t weight = 1;
  // Called once the file is split, before any part is read, with the bounds of the parts
  // (`count` + 1 offsets: each part from one to the next).
  void (*after_split)(void* context, const std::uint64_t* bounds, std::size_t count) = nullptr;
  // Called in each part's thread before it reads, with the part's index.
  void (*part_starts)(void* context, std::size_t index) = nullptr;
  void* context = nullptr;
};

PartsTuning& parts_tuning();

}  // namespace console::detail
