#pragma once

// A small file read as far as it can be trusted as a setting (the walk of its path, the checks
// on every folder and on the file, the read), and what finds it: the folder the program was
// started from, and its environment.

#include <cstddef>

namespace trusted_file {

enum class FileStatus : unsigned char {
  ok,
  not_found,
  cannot_read,                   // `error` holds the system's error number
  not_regular,                   // a folder, a device, a pipe: nothing to read a setting from
  owned_by_another_user,         // neither the running user's, nor the system's (root, SYSTEM)
  writable_by_others,            // its group or anyone else may write to it
  folder_owned_by_another_user,  // `folder` names the folder
  folder_writable_by_others,     // `folder` names the folder
  too_large,                     // more than the buffer holds
  not_on_disk,                   // a file of a virtual file system (/proc, /sys), made up as read
  through_descriptor,            // reached through a link in /proc: its folders are unknown
  mounted_by_another_user,       // the file, or a folder on its way, on another user's FUSE
};

struct FileRead {
  FileStatus status = FileStatus::ok;
  std::size_t size = 0;  // bytes read, when ok
  int error = 0;         // the system's error number, when cannot_read
  char folder[4096];     // the folder that cannot be trusted, with a folder status
};

// Reads a whole small regular file into `buffer`, as far as it can be trusted as a setting:
// the file is opened once, and the file opened must be owned by the running user or by the
// system and be writable by nobody else. On POSIX systems alone, so must every folder above
// it, up to the root, but for a folder of the system's that others may write only with the
// sticky bit set (as /tmp): there nobody else can rename or remove what it holds; on Windows
// only the file itself is checked, and no folder status is given. It never waits on a pipe
// or a device that the path may name. `path` is UTF-8.
FileRead read_trusted_file(const char* path, char* buffer, std::size_t capacity);

enum class Folder : unsigned char {
  found,
  unknown,   // the system cannot tell it, or the program has no file of its own
  too_long,  // its path does not fit
};

// The folder that holds the running program, with a separator at its end, as a UTF-8 C string
// in `path`.
Folder program_directory(char* path, std::size_t capacity);

struct Variable {
  bool set = false;        // the variable is set, and its whole value is in `value`
  bool too_long = false;   // it is set, but longer than `value` holds: its start is there
  std::size_t length = 0;  // the bytes written to `value`, without the NUL behind them
};

// The value of the environment variable `name` as a UTF-8 C string in `value`.
Variable environment_variable(const char* name, char* value, std::size_t capacity);

}  // namespace trusted_file
