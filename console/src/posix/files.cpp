#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "console/files.hpp"

namespace console {
namespace {

bool trusted_owner(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// Checks every folder from the one that holds `resolved` (an absolute path without links)
// up to the root; on a refusal, names the folder in `result`.
void check_folders(const char* resolved, FileRead& result) {
  char folder[sizeof result.folder];
  const std::size_t length = std::strlen(resolved);
  if (length >= sizeof folder) {
    result.status = FileStatus::cannot_read;
    result.error = ENAMETOOLONG;
    return;
  }
  std::memcpy(folder, resolved, length + 1);
  for (;;) {
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) return;
    if (slash == folder) {
      slash[1] = '\0';  // the root itself
    } else {
      *slash = '\0';
    }
    struct stat info;
    if (::stat(folder, &info) != 0) {
      result.status = FileStatus::cannot_read;
      result.error = errno;
      return;
    }
    FileStatus refusal = FileStatus::ok;
    if (!trusted_owner(info.st_uid)) {
      refusal = FileStatus::folder_owned_by_another_user;
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
               !(info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0)) {
      refusal = FileStatus::folder_writable_by_others;
    }
    if (refusal != FileStatus::ok) {
      result.status = refusal;
      std::memcpy(result.folder, folder, std::strlen(folder) + 1);
      return;
    }
    if (slash == folder) return;
  }
}

}  // namespace

FileRead read_trusted_file(const char* path, char* buffer, std::size_t capacity) {
  FileRead result;
  result.folder[0] = '\0';
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.status = errno == ENOENT ? FileStatus::not_found : FileStatus::cannot_read;
    result.error = errno;
    return result;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    result.status = FileStatus::cannot_read;
    result.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    result.status = FileStatus::not_regular;
  } else if (!trusted_owner(info.st_uid)) {
    result.status = FileStatus::owned_by_another_user;
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    result.status = FileStatus::writable_by_others;
  } else {
    // The folders of the file opened: while they are all trusted, nobody else can have put
    // another file under the name since it was opened.
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) {
      result.status = FileStatus::cannot_read;
      result.error = errno;
    } else {
      check_folders(resolved, result);
    }
  }
  while (result.status == FileStatus::ok) {
    if (result.size == capacity) {
      // Full: one more byte tells whether the file goes on.
      char probe;
      const ssize_t more = ::read(fd, &probe, 1);
      if (more > 0) result.status = FileStatus::too_large;
      if (more < 0) {
        result.status = FileStatus::cannot_read;
        result.error = errno;
      }
      break;
    }
    const ssize_t n = ::read(fd, buffer + result.size, capacity - result.size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = FileStatus::cannot_read;
      result.error = errno;
      break;
    }
    result.size += static_cast<std::size_t>(n);
  }
  if (result.status != FileStatus::ok) result.size = 0;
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

bool environment_variable(const char* name, char* value, std::size_t capacity, bool& too_long) {
  too_long = false;
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  const std::size_t length = std::strlen(found);
  if (length >= capacity) {
    too_long = true;
    // As much of it as fits, for a message that names it by its start.
    std::memcpy(value, found, capacity - 1);
    value[capacity - 1] = '\0';
    return false;
  }
  std::memcpy(value, found, length + 1);
  return true;
}

}  // namespace console
