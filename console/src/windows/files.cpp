/*
 * Reads a whole file into a caller's buffer and finds the folder the program runs from. Each
 * failure of the read becomes a status with an errno-style number, and the size is 0 unless the
 * read succeeded.
 */
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/files.hpp"

// Windows keeps no group and other write bits; access there is a matter of the folder's ACL.

namespace console {

FileRead read_owner_only_file(const char* path, char* buffer, std::size_t capacity) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {FileStatus::not_found, 0, ENOENT};
    }
    return {FileStatus::cannot_read, 0, EACCES};
  }
  // Tested before the open, so that a folder is reported as not regular instead of as a failed
  // open.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return {FileStatus::not_regular, 0, 0};
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return {FileStatus::cannot_read, 0, errno};
  FileRead result{FileStatus::ok, std::fread(buffer, 1, capacity, file), 0};
  if (std::ferror(file)) {
    result = {FileStatus::cannot_read, 0, EIO};
  } else if (result.size == capacity && std::fgetc(file) != EOF) {
    result = {FileStatus::too_large, 0, 0};
  }
  std::fclose(file);
  return result;
}

bool program_directory(char* path, std::size_t capacity) {
  const DWORD n = ::GetModuleFileNameA(nullptr, path, static_cast<DWORD>(capacity));
  // A path cut short returns `capacity` itself.
  if (n == 0 || n >= capacity) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  // Keeps the backslash: C:\app\x.exe becomes C:\app\.
  slash[1] = '\0';
  return true;
}

}  // namespace console
