#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/files.hpp"

namespace console {

FileRead read_owner_only_file(const char* path, char* buffer, std::size_t capacity) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {FileStatus::not_found, 0, errno};
    return {FileStatus::cannot_read, 0, errno};
  }
  FileRead result{FileStatus::ok, 0, 0};
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    result = {FileStatus::cannot_read, 0, errno};
  } else if (!S_ISREG(info.st_mode)) {
    result = {FileStatus::not_regular, 0, 0};
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result = {FileStatus::writable_by_others, 0, 0};
  } else {
    for (;;) {
      if (result.size == capacity) {
        // Full: one more byte tells whether the file goes on.
        char probe;
        const ssize_t more = ::read(fd, &probe, 1);
        if (more > 0) result = {FileStatus::too_large, 0, 0};
        if (more < 0) result = {FileStatus::cannot_read, 0, errno};
        break;
      }
      const ssize_t n = ::read(fd, buffer + result.size, capacity - result.size);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        result = {FileStatus::cannot_read, 0, errno};
        break;
      }
      result.size += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return result;
}

bool program_directory(char* path, std::size_t capacity) {
  if (capacity < 2) return false;
  const ssize_t n = ::readlink("/proc/self/exe", path, capacity - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= capacity - 1) return false;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  slash[1] = '\0';
  return true;
}

}  // namespace console
