#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "descriptor.hpp"
#include "trusted_file/trusted_file.hpp"
#include "walk_parts.hpp"

namespace trusted_file {
namespace {

// A folder opened only to look names up in it and to check it: O_PATH or O_SEARCH, where the
// system has them, also opens a folder that may be searched but not read.
#if defined(O_PATH) && !defined(TRUSTED_FILE_NO_O_PATH)
constexpr int search_only = O_PATH;
#elif defined(O_SEARCH)
constexpr int search_only = O_SEARCH;
#else
constexpr int search_only = O_RDONLY;
#endif

// A name on the way, opened as what it is. With O_PATH a link opens as itself and nothing is
// ever opened for real: no FIFO's writer is woken, no device is touched. Without it, only a
// folder is opened: anything else gives ENOTDIR or ELOOP, and neither a FIFO nor a
// terminal could be waited on or taken should one stand there after all.
#if defined(O_PATH) && !defined(TRUSTED_FILE_NO_O_PATH)
constexpr int on_the_way = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int on_the_way =
    search_only | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
#endif

// How often the last name is looked at and opened where another file took it in between. A
// name that is exchanged again and again (one program saving a file while another reads it,
// or a slow one, as under an emulator, beside a fast one) can lose a few looks in a row: each
// is a few calls, and only a name that never stays the same for the length of one is refused.
constexpr int replaced_attempts = 64;

// As many links as the kernel follows in one path.
constexpr int link_limit = 40;

// Calls `line` with each line of the file at `path` (one of the kernel's in /proc), its end
// made a NUL, until it returns true; whether one did. A line longer than a path and its
// fields is no line that could match, and ends the reading.
template <typename Line>
bool any_line(const char* path, Line line) {
  const Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char text[PATH_MAX + 256];
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), text + used, sizeof text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    used += static_cast<std::size_t>(n);
    text[used] = '\0';
    char* start = text;
    for (char* end; (end = std::strchr(start, '\n')) != nullptr; start = end + 1) {
      *end = '\0';
      if (line(start)) return true;
    }
    // What is left of a line waits for the rest of it.
    const auto left = static_cast<std::size_t>(text + used - start);
    if (left == sizeof text - 1) return false;
    std::memmove(text, start, left);
    used = left;
  }
}

// A number in a small file of the kernel's, as /proc/sys has them; `fallback` where there is
// none.
long number_in(const char* path, long fallback) {
  const Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fallback;
  char text[32];
  const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return fallback;
  text[n] = '\0';
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && (*end == '\n' || *end == '\0') ? value : fallback;
}

// Whether this process runs in the initial user namespace, whose map takes every uid as it
// is. In any other, the kernel shows each owner that the namespace cannot map as the
// overflow uid. Where the map cannot be read (no /proc), that cannot be ruled out; other
// systems have no user namespaces.
bool in_the_initial_user_namespace() {
#if defined(__linux__)
  const Descriptor fd(::open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  char text[128];
  const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  unsigned long inside = 1;
  unsigned long outside = 1;
  unsigned long count = 0;
  int used = 0;
  return std::sscanf(text, "%lu %lu %lu%n", &inside, &outside, &count, &used) == 3 && inside == 0 &&
         outside == 0 && count == 4294967295UL && text[used] == '\n' && text[used + 1] == '\0';
#else
  return true;
#endif
}

// The owners that are trusted: the running user and root. In a user namespace, an owner it
// cannot map shows as the overflow uid, which may also be the user's own there; such an
// owner is unknown, and never trusted.
struct Owners {
  uid_t user = ::geteuid();
  bool namespaced = !in_the_initial_user_namespace();
  long overflow = namespaced ? number_in("/proc/sys/kernel/overflowuid", 65534) : -1;

  bool trusted(uid_t owner) const {
    if (namespaced && static_cast<long>(owner) == overflow) return false;
    return owner == 0 || owner == user;
  }
};

bool others_may_write(const struct stat& info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder's refusal, or ok: owned by the user or by root, and writable by nobody else, but for
// one of root's with the sticky bit, in which nobody else can rename or remove what it holds.
FileStatus folder_refusal(const struct stat& info, const Owners& owners) {
  if (!owners.trusted(info.st_uid)) return FileStatus::folder_owned_by_another_user;
  if (others_may_write(info) && !(info.st_uid == 0 && (info.st_mode & S_ISVTX))) {
    return FileStatus::folder_writable_by_others;
  }
  return FileStatus::ok;
}

#if defined(__linux__)
// Whether the file open as `fd` lies on one of the kernel's virtual file systems, whose files
// are made up when read (or, as a message queue's or a huge page's, are no text at all):
// /proc/PID/cmdline is root's and mode 0444, yet its text is whatever the process of any user
// put in its arguments. None of them is a setting.
bool on_a_virtual_file_system(int fd) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case NSFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case HUGETLBFS_MAGIC:
    case 0x19800202:  // mqueue
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case 0x42494e4d:  // binfmt_misc
      return true;
    default:
      return false;
  }
}

// Whether the folder open as `fd` is in /proc, whose links (/proc/PID/fd/N, cwd, root) are
// not paths: their text only names for display what the kernel opens through them.
bool in_proc(int fd) {
  struct statfs info;
  return ::fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) == PROC_SUPER_MAGIC;
}

// The id of the mount that `fd` lies on, as /proc/self/fdinfo says; -1 where it cannot.
long mount_id(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
  long id = -1;
  any_line(path, [&](char* line) {
    if (std::strncmp(line, "mnt_id:", 7) != 0) return false;
    char* end = nullptr;
    id = std::strtol(line + 7, &end, 10);
    if (end == line + 7) id = -1;
    return true;
  });
  return id;
}

// The user who mounted the FUSE file system with mount id `id`: its user_id= option in
// /proc/self/mountinfo; -1 where it cannot be told.
long fuse_mounter(long id) {
  long user = -1;
  any_line("/proc/self/mountinfo", [&](char* line) {
    char* end = nullptr;
    if (std::strtol(line, &end, 10) != id || end == line) return false;
    // "ID PARENT DEVICE ROOT POINT OPTIONS [TAGS] - TYPE SOURCE SUPER-OPTIONS"
    const char* rest = std::strstr(end, " - ");
    for (int field = 0; rest != nullptr && field < 3; ++field) rest = std::strchr(rest + 1, ' ');
    for (const char* option = rest; option != nullptr; option = std::strchr(option, ',')) {
      ++option;
      if (std::strncmp(option, "user_id=", 8) == 0) {
        char* number_end = nullptr;
        const long value = std::strtol(option + 8, &number_end, 10);
        if (number_end != option + 8 && (*number_end == ',' || *number_end == '\0')) {
          user = value;
        }
        break;
      }
    }
    return true;
  });
  return user;
}

// Whether `fd` lies on a FUSE file system that neither root nor the user mounted. Such a file
// system says what it likes: that root owns its files, or the user, and what is in them.
bool on_someone_elses_fuse(int fd, const Owners& owners) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0 || static_cast<unsigned long>(info.f_type) != FUSE_SUPER_MAGIC) {
    return false;
  }
  const long id = mount_id(fd);
  const long mounter = id < 0 ? -1 : fuse_mounter(id);
  return mounter < 0 || !owners.trusted(static_cast<uid_t>(mounter));
}
#else
bool on_someone_elses_fuse(int, const Owners&) {
  return false;
}
bool on_a_virtual_file_system(int) {
  return false;
}
bool in_proc(int) {
  return false;
}
#endif

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder `name` in `at`, opened to look names up in it, and what it is; none, with
// `error`, where the open or the look fails.
Descriptor open_folder(int at, const char* name, struct stat& info, int& error) {
  Descriptor fd(::openat(at, name, search_only | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.valid() && ::fstat(fd.get(), &info) == 0) return fd;
  error = errno;
  return {};
}

// The walk of a path, one name at a time, each looked up in the folder before it, opened
// there without following a link, and checked on what was opened before anything is looked
// up in it. A link met on the way is read and its text walked in place of its name, from the
// folder that holds it or from the root. Nothing is looked up by its path a second time, so
// that nobody can swap what was checked for something else before it is used.
class Walk {
 public:
  Walk(FileRead& result, const Owners& owners) : result_(result), owners_(owners) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // The file that `path` names, opened for reading, or none with `result` saying why.
  Descriptor open(const char* path) {
    if (!start(path)) return {};
    for (int links = 0;;) {
      const char* name = rest_.next();
      // A path that ends in a slash names the folder it stands in.
      if (name == nullptr) return open_last(".");
      // A name with a slash behind it names a folder, even at the end of the path.
      const bool last = rest_.at_end() && !rest_.slash_behind();
      if (std::strcmp(name, ".") == 0 && !last) continue;
      for (int attempt = 1;; ++attempt) {
        if (last) {
          Descriptor fd = open_last(name);
          if (fd.valid() || result_.status != FileStatus::ok) return fd;
        }
        // On the way, or a link at the end: what stands under the name, as it is.
        struct stat info;
        Descriptor entry(::openat(folder_.get(), name, on_the_way));
        int error = entry.valid() ? 0 : errno;
        if (entry.valid() && ::fstat(entry.get(), &info) != 0) error = errno;
        // Opened only as a folder, a link gives ENOTDIR as any other name that is no folder;
        // what it is tells the two apart.
        struct stat seen;
        if (error == ENOTDIR && ::fstatat(folder_.get(), name, &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(seen.st_mode)) {
          error = ELOOP;
        }
        // Without O_PATH a link cannot be opened as itself: O_NOFOLLOW refuses it.
        const bool link = !entry.valid() ? error == ELOOP || error == EMLINK
                                         : error == 0 && S_ISLNK(info.st_mode);
        if (link && in_proc(folder_.get())) {
          if (!(++links <= link_limit ? through_proc_link(name, last)
                                      : fail(FileStatus::cannot_read, ELOOP))) {
            return {};
          }
        } else if (link) {
          if (!(++links <= link_limit ? follow(entry.get(), name, entry.valid() ? &info : nullptr)
                                      : fail(FileStatus::cannot_read, ELOOP))) {
            return {};
          }
        } else if (last && (error == 0 || error == ENOTDIR) && attempt < replaced_attempts) {
          // A link when the last name was looked at, and none now: another file took the
          // name in between, and it is looked at again.
          continue;
        } else if (error != 0 || !S_ISDIR(info.st_mode)) {
          fail_to_open(error != 0 ? error : ENOTDIR);
          return {};
        } else if (!enter(std::move(entry), name, info)) {
          return {};
        }
        break;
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

  // The path to walk, from the root: a relative one goes along the current folder's path
  // first. Where that path is unknown (the folder was removed or moved away) or too long, the
  // walk starts in the current folder itself, once the folders above it are checked.
  bool start(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length == 0) return fail(FileStatus::not_found, ENOENT);
    if (length >= PathRest::capacity) return fail(FileStatus::cannot_read, ENAMETOOLONG);
    if (path[0] != '/') {
      char current[PATH_MAX];
      // The walk names each folder by its path, which must fit in a refusal.
      if (::getcwd(current, sizeof current) == nullptr || current[0] != '/' ||
          std::strlen(current) + 1 + length >= ShownFolder::capacity) {
        rest_.assign("", 0, path, length);
        return enter_current();
      }
      rest_.assign(current, std::strlen(current), path, length);
      return enter_root();
    }
    rest_.assign("", 0, path, length);
    return enter_root();
  }

  bool enter_root() {
    struct stat info;
    int error = 0;
    Descriptor root = open_folder(AT_FDCWD, "/", info, error);
    if (!root.valid()) return fail(FileStatus::cannot_read, error);
    shown_.start_at_root();
    return enter(std::move(root), nullptr, info);
  }

  // The current folder as the walk's start, named "."; before it, every folder above it, up
  // to the root, is checked on what ".." opens, and named "..", "../.." and so on.
  bool enter_current() {
    struct stat info;
    int error = 0;
    Descriptor current = open_folder(AT_FDCWD, ".", info, error);
    if (!current.valid()) return fail_to_open(error);
    shown_.start_at_current();
    return enter(std::move(current), nullptr, info) && check_above();
  }

  // Makes the folder opened as `fd` the one the walk stands in, and checks it; `name` is its
  // name in the folder before, ".." the way back, null the root or the current folder.
  bool enter(Descriptor fd, const char* name, const struct stat& info) {
    folder_ = std::move(fd);
    folder_info_ = info;
    if (name != nullptr && !(std::strcmp(name, "..") == 0 ? shown_.up() : shown_.enter(name))) {
      return fail(FileStatus::cannot_read, ENAMETOOLONG);
    }
    if (on_someone_elses_fuse(folder_.get(), owners_)) {
      return fail(FileStatus::mounted_by_another_user, 0);
    }
    const FileStatus refusal = folder_refusal(info, owners_);
    return refusal == FileStatus::ok || refuse_folder(refusal);
  }

  // Checks every folder above the walk's folder, up to the root, on what ".." opens from it:
  // for a folder whose path the walk does not know (the current folder, one reached through
  // a link in /proc), whose own check says nothing of the folders that lead to it.
  bool check_above() {
    // The folder last gone up to; the walk's own stays where it is.
    Descriptor above_one;
    int at = folder_.get();
    struct stat below = folder_info_;
    for (std::size_t ups = 1;; ++ups) {
      struct stat above;
      int error = 0;
      Descriptor up = open_folder(at, "..", above, error);
      // A folder that was removed has no way up, and holds nothing to open.
      if (!up.valid()) return fail_to_open(error);
      if (same_file(above, below)) return true;  // the root
      const FileStatus refusal = folder_refusal(above, owners_);
      if (refusal != FileStatus::ok) {
        if (!shown_.above(ups, result_.folder)) return fail(FileStatus::cannot_read, ENAMETOOLONG);
        result_.status = refusal;
        return false;
      }
      above_one = std::move(up);
      at = above_one.get();
      below = above;
    }
  }

  bool refuse_folder(FileStatus refusal) {
    result_.status = refusal;
    std::memcpy(result_.folder, shown_.text(), shown_.length() + 1);
    return false;
  }

  // Reads the link under `name` in the walk's folder, opened as `fd` where the system allows
  // it (with `info`), and puts its text in front of the rest of the path.
  bool follow(int fd, const char* name, const struct stat* info) {
    // In a folder that others may write (one of root's with the sticky bit), a link counts only
    // where its owner is trusted, as the kernel's protected_symlinks has it.
    if (others_may_write(folder_info_)) {
      struct stat link;
      if (info == nullptr && ::fstatat(folder_.get(), name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(FileStatus::cannot_read, errno);
      }
      if (!owners_.trusted((info != nullptr ? *info : link).st_uid)) {
        return refuse_folder(FileStatus::folder_writable_by_others);
      }
    }
    char target[PATH_MAX];
    ssize_t n = -1;
#if defined(__linux__)
    if (fd >= 0) n = ::readlinkat(fd, "", target, sizeof target);
#endif
    if (n < 0) n = ::readlinkat(folder_.get(), name, target, sizeof target);
    if (n < 0) return fail(FileStatus::cannot_read, errno);
    if (n == 0) return fail(FileStatus::not_found, ENOENT);
    if (!rest_.put_in_front(target, static_cast<std::size_t>(n))) {
      return fail(FileStatus::cannot_read, ENAMETOOLONG);
    }
    return target[0] != '/' || enter_root();
  }

  // Opens the last name for reading; none, with `result` still ok, where it is a link. What
  // it is comes first, from the checked folder: a FIFO, a device or a socket is never opened,
  // so that opening cannot wake a writer, take a terminal or wait. Then the file opened must
  // be the one looked at. A name that another file took between the look and the open (as an
  // editor saves, renaming a new file over the old one) is looked at again, a few times,
  // before it is refused.
  Descriptor open_last(const char* name) {
    for (int attempt = 1;; ++attempt) {
      struct stat named;
      if (::fstatat(folder_.get(), name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        fail_to_open(errno);
        return {};
      }
      if (S_ISLNK(named.st_mode)) return {};
      if (!S_ISREG(named.st_mode)) {
        fail(FileStatus::not_regular, 0);
        return {};
      }
      // Non-blocking all the same, should the name be swapped for a FIFO after the look.
      Descriptor fd(
          ::openat(folder_.get(), name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
      if (!fd.valid()) {
        const int error = errno == EMLINK ? ELOOP : errno;
        // A link that took the name after the look is looked at, and followed, as a link.
        if (error == ELOOP && attempt < replaced_attempts) continue;
        fail_to_open(error);
        return {};
      }
      struct stat opened;
      if (::fstat(fd.get(), &opened) != 0) {
        fail(FileStatus::cannot_read, errno);
        return {};
      }
      if (same_file(opened, named)) return fd;
      if (attempt == replaced_attempts) {
        fail(FileStatus::cannot_read, EAGAIN);
        return {};
      }
    }
  }

  // A link in /proc: what the kernel opens through it, never its text. A folder becomes the
  // walk's folder, named by the link, once every folder above it is checked; at the end of
  // the path, anything is refused: a folder or a special file is no setting, and a file
  // reached so has folders that nobody can know.
  bool through_proc_link(const char* name, bool last) {
    struct stat info;
    if (::fstatat(folder_.get(), name, &info, 0) != 0) return fail_to_open(errno);
    if (S_ISDIR(info.st_mode)) {
      if (last) return fail(FileStatus::not_regular, 0);
      struct stat opened;
      int error = 0;
      Descriptor folder = open_folder(folder_.get(), name, opened, error);
      if (!folder.valid()) return fail_to_open(error);
      if (!same_file(opened, info)) return fail(FileStatus::cannot_read, EAGAIN);
      if (!enter(std::move(folder), name, opened)) return false;
      shown_.seal();
      return check_above();
    }
    if (!last) return fail_to_open(ENOTDIR);
    if (!S_ISREG(info.st_mode)) return fail(FileStatus::not_regular, 0);
    return fail(FileStatus::through_descriptor, 0);
  }

  FileRead& result_;
  const Owners& owners_;
  // The folder that the walk stands in, and what it is.
  Descriptor folder_;
  struct stat folder_info_ {};
  PathRest rest_;
  ShownFolder shown_;
};

}  // namespace

FileRead read_trusted_file(const char* path, char* buffer, std::size_t capacity) {
  FileRead result;
  result.folder[0] = '\0';
  const Owners owners;
  Descriptor file;
  {
    Walk walk(result, owners);
    file = walk.open(path);
  }
  if (!file.valid()) return result;
  const int fd = file.get();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    result.status = FileStatus::cannot_read;
    result.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    result.status = FileStatus::not_regular;
  } else if (on_someone_elses_fuse(fd, owners)) {
    result.status = FileStatus::mounted_by_another_user;
  } else if (!owners.trusted(info.st_uid)) {
    result.status = FileStatus::owned_by_another_user;
  } else if (others_may_write(info)) {
    result.status = FileStatus::writable_by_others;
  } else if (on_a_virtual_file_system(fd)) {
    result.status = FileStatus::not_on_disk;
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
  return result;
}

namespace {

// Whether the file that holds this code, as /proc/self/maps names the mapping of
// program_directory itself, is named `path`. Where /proc/self/exe is another program (the
// dynamic loader, started with the program's path as its argument), the two differ.
bool holds_this_code(const char* path) {
  const auto here = reinterpret_cast<std::uintptr_t>(&program_directory);
  bool found = false;
  // Lines of "start-end perms offset device inode    path".
  any_line("/proc/self/maps", [&](char* line) {
    char* field = line;
    const unsigned long long start = std::strtoull(field, &field, 16);
    if (*field != '-') return false;
    const unsigned long long stop = std::strtoull(field + 1, &field, 16);
    if (here < start || here >= stop) return false;
    // Past the permissions, the offset, the device and the inode.
    for (int skip = 0; skip < 4 && field != nullptr; ++skip) {
      while (*field == ' ') ++field;
      field = std::strchr(field, ' ');
    }
    if (field != nullptr) {
      while (*field == ' ') ++field;
      found = std::strcmp(field, path) == 0;
    }
    return true;
  });
  return found;
}

}  // namespace

Folder program_directory(char* path, std::size_t capacity) {
  if (capacity < 2) return Folder::too_long;
  const ssize_t n = ::readlink("/proc/self/exe", path, capacity - 1);
  if (n <= 0) return errno == ENAMETOOLONG ? Folder::too_long : Folder::unknown;
  if (static_cast<std::size_t>(n) >= capacity - 1) return Folder::too_long;
  path[n] = '\0';
  // A program that has no file of its own (run from a memfd, or deleted since) has no folder,
  // nor has one that the dynamic loader runs, where the link shows the loader: the name the
  // link shows must be the program's, and the file that holds its code. The program is compared as
  // opened, not by stat() of the link: an emulator such as qemu-user stands in for /proc/self/exe
  // where it is read or opened, while stat() of it would find the emulator.
  struct stat program;
  struct stat named;
  const bool opened = [&] {
    const Descriptor exe(::open("/proc/self/exe", search_only | O_CLOEXEC));
    return exe.valid() && ::fstat(exe.get(), &program) == 0;
  }();
  if (!opened || path[0] != '/' || ::stat(path, &named) != 0 || !same_file(program, named) ||
      !holds_this_code(path)) {
    return Folder::unknown;
  }
  char* slash = std::strrchr(path, '/');
  slash[1] = '\0';
  return Folder::found;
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

}  // namespace trusted_file
