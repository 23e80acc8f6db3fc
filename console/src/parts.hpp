#pragma once

// How Input::read_positive_total_in_parts() splits a file, and the points at which a test can
// watch it or change the file under it. The programs keep the defaults.

#include <cstddef>
#include <cstdint>

namespace console::detail {

struct PartsTuning {
  // The least that is left of a file, from the read position to its end, that is read in
  // parts: below it, two threads take no less time than one (bench/README.md).
  std::uint64_t least_size = std::uint64_t{8} << 20;
  // The least size of a part, but that a file of the least size has two: each thread costs
  // CPU time of its own (its start, its buffer's pages, a core shared), which a smaller part
  // does not win back (bench/README.md).
  std::uint64_t least_part = std::uint64_t{16} << 20;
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
