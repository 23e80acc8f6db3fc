// A FUSE file system of one folder that holds one file, k.conf, and a link, link, to
// ../root.conf beside its mount point, all of which it says the user named on its command
// line owns: what a file system that another user mounted may say.
// Mounted with allow_other, so that other users reach it; "ready" is written to the
// descriptor named once the kernel has sent its first request.
//
// owner_fs MOUNT-POINT OWNER READY-FD
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

uid_t owner = 0;
int ready = -1;
constexpr char text[] = "expected_password = 1111\n";
constexpr char target[] = "../root.conf";

int get_attributes(const char* path, struct stat* info, fuse_file_info*) {
  std::memset(info, 0, sizeof *info);
  info->st_uid = owner;
  info->st_gid = owner;
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, "/k.conf") == 0) {
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = sizeof text - 1;
    return 0;
  }
  if (std::strcmp(path, "/link") == 0) {
    info->st_mode = S_IFLNK | 0777;
    info->st_nlink = 1;
    info->st_size = sizeof target - 1;
    return 0;
  }
  return -ENOENT;
}

int read_link(const char* path, char* buffer, std::size_t size) {
  if (std::strcmp(path, "/link") != 0) return -ENOENT;
  if (size == 0) return -EINVAL;
  const std::size_t count = std::min(size - 1, sizeof target - 1);
  std::memcpy(buffer, target, count);
  buffer[count] = '\0';
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, "/k.conf") != 0) return -ENOENT;
  return (file->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int read_file(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, "/k.conf") != 0) return -ENOENT;
  const auto length = static_cast<off_t>(sizeof text - 1);
  if (offset >= length) return 0;
  const std::size_t count = std::min(size, static_cast<std::size_t>(length - offset));
  std::memcpy(buffer, text + offset, count);
  return static_cast<int>(count);
}

void* start(fuse_conn_info*, fuse_config*) {
  if (ready >= 0) {
    const ssize_t written = ::write(ready, "ready\n", 6);
    (void)written;
    ::close(ready);
    ready = -1;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  owner = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
  ready = std::atoi(argv[3]);
  fuse_operations operations{};
  operations.getattr = get_attributes;
  operations.open = open_file;
  operations.read = read_file;
  operations.readlink = read_link;
  operations.init = start;
  char name[] = "owner_fs";
  char foreground[] = "-f";
  char single[] = "-s";
  char option[] = "-o";
  char options[] = "allow_other,fsname=owner_fs";
  char* arguments[] = {name, foreground, single, option, options, argv[1], nullptr};
  return fuse_main(6, arguments, &operations, nullptr);
}
