#pragma once

#include <cstddef>

namespace console {

enum class FileStatus : unsigned char {
  ok,
  not_found,
  cannot_read,         // `error` holds the system's error number
  not_regular,         // a folder, a device, a pipe: nothing to read a setting from
  writable_by_others,  // its group or anyone else may write to it
  too_large,           // more than the buffer holds
};

struct FileRead {
  FileStatus status;
  std::size_t size;  // bytes read, when ok
  int error;         // the system's error number, when cannot_read
};

// Reads a whole small regular file that only its owner may change into `buffer`. It never
// waits on a pipe or a device that the path may name.
FileRead read_owner_only_file(const char* path, char* buffer, std::size_t capacity);

// The folder that holds the running program, with a separator at its end, as a C string in
// `path`; false when the system cannot tell it or it does not fit.
bool program_directory(char* path, std::size_t capacity);

}  // namespace console
