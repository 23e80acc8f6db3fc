#pragma once

#include <cstddef>
#include <cstdint>

#include "console/input.hpp"

namespace console::posix {

// An open regular file, read at any offset with pread(), which leaves the descriptor's offset
// alone and can run in several threads at once; no mapping, which a file cut short would turn
// into SIGBUS.
class DescriptorFile final : public FileAccess {
 public:
  explicit DescriptorFile(int fd) noexcept : fd_(fd) {}

  std::uint64_t offset() override;
  std::uint64_t size() override;
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) override;
  bool seek(std::uint64_t offset) override;
  unsigned threads() override;

  // Whether the descriptor is a regular file.
  bool regular() const noexcept;

 private:
  int fd_;
};

// The CPUs that the process may run on (sched_getaffinity), 1 where the system cannot say.
unsigned free_cpus() noexcept;

}  // namespace console::posix
