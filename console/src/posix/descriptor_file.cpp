/*
 * Answers questions about one open descriptor with fresh system calls, keeping no state but its
 * number, so a file that grows or shrinks shows at the next call. Failures come back as plain
 * values: 0, a short count, false or one CPU.
 */
#include "descriptor_file.hpp"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace console::posix {

std::uint64_t DescriptorFile::offset() {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

std::uint64_t DescriptorFile::size() {
  struct stat info;
  if (::fstat(fd_, &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t DescriptorFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // off_t is signed: a larger offset would turn negative in the cast below.
  if (offset > largest) return 0;
  std::size_t got = 0;
  while (got < size) {
    // One pread() may give less than asked: with 60 of 100 bytes got, the next asks for 40 at
    // offset + 60.
    const ssize_t n = ::pread(fd_, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      // End of file and a real error both end here, keeping the bytes already got.
      break;
    }
  }
  return got;
}

bool DescriptorFile::seek(std::uint64_t offset) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= largest && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

unsigned DescriptorFile::threads() {
  return free_cpus();
}

bool DescriptorFile::regular() const noexcept {
  struct stat info;
  return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

unsigned free_cpus() noexcept {
#if CONSOLE_HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 1 ? static_cast<unsigned>(count) : 1;
#else
  return 1;
#endif
}

}  // namespace console::posix
