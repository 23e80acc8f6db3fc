#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "console/system.hpp"

namespace console {
namespace {

// A folder opened only to look names up in it and to check it: O_PATH or O_SEARCH, where the
// system has them, also opens a folder that may be searched but not read.
#if defined(O_PATH)
constexpr int search_only = O_PATH;
#elif defined(O_SEARCH)
constexpr int search_only = O_SEARCH;
#else
constexpr int search_only = O_RDONLY;
#endif

// As many links as the kernel follows in one path.
constexpr int link_limit = 40;

bool trusted_owner(uid_t owner) {
  return owner == 0 || owner == ::geteuid();
}

// A folder's refusal, or ok: owned by the user or by root, and writable by nobody else, but for
// one of root's with the sticky bit, in which nobody else can rename or remove what it holds.
FileStatus folder_refusal(const struct stat& info) {
  if (!trusted_owner(info.st_uid)) return FileStatus::folder_owned_by_another_user;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
      !(info.st_uid == 0 && (info.st_mode & S_ISVTX))) {
    return FileStatus::folder_writable_by_others;
  }
  return FileStatus::ok;
}

bool others_may_write(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The walk of a path, one name at a time, each looked up in the folder before it, opened
// there without following a link, and checked on what was opened before anything is looked
// up in it. A link met on the way is read and its text walked in place of its name, from the
// folder that holds it or from the root. Nothing is looked up by its path a second time, so
// that nobody can swap what was checked for something else before it is used.
class Walk {
 public:
  explicit Walk(FileRead& result) : result_(result) {}
  ~Walk() {
    if (folder_ >= 0) ::close(folder_);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The file that `path` names, opened for reading, or -1 with `result` saying why.
  int open(const char* path) {
    if (!start(path)) return -1;
    for (int links = 0;;) {
      const char* name = next_name();
      // A path that ends in a slash names the folder it stands in.
      if (name == nullptr) return open_last(".");
      const bool last = rest_[rest_start_] == '\0';
      if (std::strcmp(name, ".") == 0 && !last) continue;
      if (last) {
        const int fd = open_last(name);
        if (fd >= 0 || result_.status != FileStatus::ok) return fd;
      }
      // On the way, or a link at the end: what stands under the name, as it is.
      struct stat info;
      const int entry = ::openat(folder_, name, search_only | O_NOFOLLOW | O_CLOEXEC);
      int error = entry < 0 ? errno : 0;
      if (entry >= 0 && ::fstat(entry, &info) != 0) error = errno;
      // Without O_PATH a link cannot be opened as itself: O_NOFOLLOW refuses it.
      const bool link =
          entry < 0 ? error == ELOOP || error == EMLINK : error == 0 && S_ISLNK(info.st_mode);
      if (link) {
        const bool followed = ++links <= link_limit
                                  ? follow(entry, name, entry >= 0 ? &info : nullptr)
                                  : fail(FileStatus::cannot_read, ELOOP);
        if (entry >= 0) ::close(entry);
        if (!followed) return -1;
      } else if (error != 0 || !S_ISDIR(info.st_mode)) {
        if (entry >= 0) ::close(entry);
        fail_to_open(error != 0 ? error : ENOTDIR);
        return -1;
      } else if (!enter(entry, name, info)) {
        return -1;
      }
    }
  }

 private:
  bool fail(FileStatus status, int error) {
    result_.status = status;
    result_.error = error;
    return false;
  }
  bool fail_to_open(int error) {
    return fail(error == ENOENT ? FileStatus::not_found : FileStatus::cannot_read, error);
  }

  // The path to walk, from the root: a relative one goes along the current folder's first.
  bool start(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length == 0) return fail(FileStatus::not_found, ENOENT);
    std::size_t prefix = 0;
    if (path[0] != '/') {
      if (::getcwd(rest_, sizeof rest_) == nullptr) return fail(FileStatus::cannot_read, errno);
      prefix = std::strlen(rest_);
      rest_[prefix++] = '/';
    }
    if (prefix + length >= sizeof rest_) return fail(FileStatus::cannot_read, ENAMETOOLONG);
    std::memcpy(rest_ + prefix, path, length + 1);
    rest_start_ = 0;
    return enter_root();
  }

  // Takes the next name from the rest of the path; null where only slashes are left.
  const char* next_name() {
    char* p = rest_ + rest_start_;
    while (*p == '/') ++p;
    char* name = p;
    while (*p != '/' && *p != '\0') ++p;
    const bool more = *p == '/';
    *p = '\0';
    if (more) {
      ++p;
      while (*p == '/') ++p;
    }
    rest_start_ = static_cast<std::size_t>(p - rest_);
    return *name == '\0' ? nullptr : name;
  }

  bool enter_root() {
    const int root = ::open("/", search_only | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (root < 0 || ::fstat(root, &info) != 0) {
      const int error = errno;
      if (root >= 0) ::close(root);
      return fail(FileStatus::cannot_read, error);
    }
    shown_[0] = '/';
    shown_[1] = '\0';
    shown_length_ = 1;
    return enter(root, nullptr, info);
  }

  // Makes the folder opened as `fd` the one the walk stands in, and checks it; `name` is its
  // name in the folder before, ".." the way back, null the root.
  bool enter(int fd, const char* name, const struct stat& info) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = fd;
    folder_info_ = info;
    if (name != nullptr && std::strcmp(name, "..") == 0) {
      // Named as the walk found it: one folder up.
      while (shown_length_ > 1 && shown_[shown_length_ - 1] != '/') --shown_length_;
      if (shown_length_ > 1) --shown_length_;
      shown_[shown_length_] = '\0';
    } else if (name != nullptr) {
      const std::size_t length = std::strlen(name);
      const std::size_t slash = shown_length_ > 1 ? 1 : 0;
      if (shown_length_ + slash + length >= sizeof shown_) {
        return fail(FileStatus::cannot_read, ENAMETOOLONG);
      }
      if (slash != 0) shown_[shown_length_++] = '/';
      std::memcpy(shown_ + shown_length_, name, length + 1);
      shown_length_ += length;
    }
    const FileStatus refusal = folder_refusal(info);
    return refusal == FileStatus::ok || refuse_folder(refusal);
  }

  bool refuse_folder(FileStatus refusal) {
    result_.status = refusal;
    std::memcpy(result_.folder, shown_, shown_length_ + 1);
    return false;
  }

  // Reads the link under `name` in the walk's folder, opened as `fd` where the system allows
  // it (with `info`), and puts its text in front of the rest of the path.
  bool follow(int fd, const char* name, const struct stat* info) {
    // In a folder that others may write (one of root's with the sticky bit), a link counts only
    // where its owner is trusted, as the kernel's protected_symlinks has it.
    if (others_may_write(folder_info_)) {
      struct stat link;
      if (info == nullptr && ::fstatat(folder_, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(FileStatus::cannot_read, errno);
      }
      if (!trusted_owner((info != nullptr ? *info : link).st_uid)) {
        return refuse_folder(FileStatus::folder_writable_by_others);
      }
    }
    char target[PATH_MAX];
    ssize_t n = -1;
#if defined(__linux__)
    if (fd >= 0) n = ::readlinkat(fd, "", target, sizeof target);
#endif
    if (n < 0) n = ::readlinkat(folder_, name, target, sizeof target);
    if (n < 0) return fail(FileStatus::cannot_read, errno);
    if (n == 0) return fail(FileStatus::not_found, ENOENT);
    const auto length = static_cast<std::size_t>(n);
    const std::size_t rest = std::strlen(rest_ + rest_start_);
    if (length + 1 + rest >= sizeof rest_) return fail(FileStatus::cannot_read, ENAMETOOLONG);
    // The link's text, a slash, and what was left of the path.
    std::memmove(rest_ + length + 1, rest_ + rest_start_, rest + 1);
    std::memcpy(rest_, target, length);
    rest_[length] = rest == 0 ? '\0' : '/';
    rest_start_ = 0;
    return target[0] != '/' || enter_root();
  }

  // Opens the last name for reading; -1 with `result` still ok where it is a link.
  int open_last(const char* name) {
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd =
        ::openat(folder_, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno != ELOOP && errno != EMLINK) fail_to_open(errno);
    return fd;
  }

  FileRead& result_;
  int folder_ = -1;
  struct stat folder_info_ {};
  // The rest of the path to walk, from rest_start_ on.
  char rest_[2 * PATH_MAX];
  std::size_t rest_start_ = 0;
  // The folder that the walk stands in, as it found it, for a refusal.
  char shown_[sizeof FileRead::folder];
  std::size_t shown_length_ = 0;
};

}  // namespace

FileRead read_trusted_file(const char* path, char* buffer, std::size_t capacity) {
  FileRead result;
  result.folder[0] = '\0';
  int fd;
  {
    Walk walk(result);
    fd = walk.open(path);
  }
  if (fd < 0) return result;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    result.status = FileStatus::cannot_read;
    result.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    result.status = FileStatus::not_regular;
  } else if (!trusted_owner(info.st_uid)) {
    result.status = FileStatus::owned_by_another_user;
  } else if (others_may_write(info)) {
    result.status = FileStatus::writable_by_others;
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
  // A program that has no file of its own (run from a memfd, or deleted since) has no folder:
  // the name the link shows must be the program's. The program is compared as opened, not by
  // stat() of the link: an emulator such as qemu-user stands in for /proc/self/exe where it
  // is read or opened, while stat() of it would find the emulator.
  struct stat program;
  struct stat named;
  const int exe = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
  if (exe < 0) return false;
  const bool opened = ::fstat(exe, &program) == 0;
  ::close(exe);
  if (!opened || path[0] != '/' || ::stat(path, &named) != 0 || program.st_dev != named.st_dev ||
      program.st_ino != named.st_ino) {
    return false;
  }
  char* slash = std::strrchr(path, '/');
  slash[1] = '\0';
  return true;
}

Variable environment_variable(const char* name, char* value, std::size_t capacity) {
  Variable variable;
  const char* found = std::getenv(name);
  if (found == nullptr || capacity == 0) return variable;
  const std::size_t length = std::strlen(found);
  variable.too_long = length >= capacity;
  variable.set = !variable.too_long;
  // All of it, or as much as fits, for a message that names it by its start.
  variable.length = variable.too_long ? capacity - 1 : length;
  std::memcpy(value, found, variable.length);
  value[variable.length] = '\0';
  return variable;
}

}  // namespace console
