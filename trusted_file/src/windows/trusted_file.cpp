#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "access.hpp"
#include "trusted_file/trusted_file.hpp"

// Paths are UTF-8 inside the programs and UTF-16 at the system, so that a path with
// characters outside the code page can be named and opened.

namespace trusted_file {
namespace {

constexpr std::size_t wide_capacity = 32768;  // the longest path Windows takes, with its NUL

bool to_wide(const char* text, wchar_t* wide, std::size_t capacity) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide,
                                      static_cast<int>(capacity));
  return n > 0;
}

bool to_utf8(const wchar_t* wide, char* text, std::size_t capacity) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(capacity),
                                      nullptr, nullptr);
  return n > 0;
}

int errno_for(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Whether `path` names a device rather than a file on a volume: one of the reserved names
// (CON, CONIN$, NUL, COM1 and the like, in any folder) or a name in the device namespace
// (\\.\NAME), which is where the system's own full path puts them.
bool names_a_device(const wchar_t* path) {
  static wchar_t full[wide_capacity];
  const DWORD n = ::GetFullPathNameW(path, static_cast<DWORD>(wide_capacity), full, nullptr);
  if (n == 0 || n >= wide_capacity) return false;
  if (std::wcsncmp(full, L"\\\\.\\", 4) != 0) return false;
  // \\.\C: and what lies under it is a volume's file, not a device.
  const wchar_t* name = full + 4;
  const bool volume = name[0] != L'\0' && name[1] == L':';
  return !volume;
}

// The running user's SID, in `storage`.
PSID current_user(unsigned char* storage, DWORD capacity) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD needed = 0;
  const bool ok = ::GetTokenInformation(token, TokenUser, storage, capacity, &needed) != 0;
  ::CloseHandle(token);
  return ok ? reinterpret_cast<TOKEN_USER*>(storage)->User.Sid : nullptr;
}

// The running user, SYSTEM and the Administrators group: those whose files a careful loader
// trusts, as OpenSSH for Windows trusts its configuration files.
bool trusted(PSID sid, PSID user) {
  if (user != nullptr && ::EqualSid(sid, user)) return true;
  return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
         ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Everything that changes the file, its attributes or its security descriptor.
constexpr ACCESS_MASK write_access = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | WRITE_DAC | WRITE_OWNER | DELETE |
                                     GENERIC_WRITE | GENERIC_ALL;

FileStatus check_security(HANDLE file) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return FileStatus::cannot_read;
  }
  alignas(TOKEN_USER) unsigned char user_storage[256];
  const PSID user = current_user(user_storage, sizeof user_storage);
  const FileStatus status = owner == nullptr || !trusted(owner, user)
                                ? FileStatus::owned_by_another_user
                                : windows::weigh_access(dacl, user);
  ::LocalFree(descriptor);
  return status;
}

}  // namespace

FileStatus windows::weigh_access(const ACL* dacl, PSID user) {
  if (dacl == nullptr) return FileStatus::writable_by_others;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    // A list that cannot be read through is not one to trust.
    if (!::GetAce(const_cast<ACL*>(dacl), i, &entry)) return FileStatus::writable_by_others;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what the file holds grants nothing on the file itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    ACCESS_MASK mask;
    const void* sid;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        mask = ace->Mask;
        sid = &ace->SidStart;
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        // The SID follows the object types that the flags say are there.
        const auto* ace = static_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(entry);
        mask = ace->Mask;
        const auto* after = reinterpret_cast<const unsigned char*>(&ace->ObjectType);
        if ((ace->Flags & ACE_OBJECT_TYPE_PRESENT) != 0) after += sizeof(GUID);
        if ((ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) after += sizeof(GUID);
        sid = after;
        break;
      }
      default:
        continue;  // deny and audit entries give no right
    }
    if ((mask & write_access) != 0 && !trusted(const_cast<void*>(sid), user)) {
      return FileStatus::writable_by_others;
    }
  }
  return FileStatus::ok;
}

FileRead read_trusted_file(const char* path, char* buffer, std::size_t capacity) {
  FileRead result;
  result.folder[0] = '\0';
  static wchar_t wide[wide_capacity];
  if (!to_wide(path, wide, wide_capacity)) {
    result.status = FileStatus::not_found;
    result.error = ENOENT;
    return result;
  }
  // Opened once, and everything is checked on the handle: a folder opens too (backup
  // semantics) and is refused as not regular; a device or a pipe is refused by its type
  // before anything is read from it. A named pipe's server may only identify the program,
  // never act as its user (SECURITY_IDENTIFICATION).
  const HANDLE file = ::CreateFileW(
      wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    result.error = errno_for(error);
    if (result.error == ENOENT) {
      result.status = FileStatus::not_found;
    } else if (error == ERROR_PIPE_BUSY || names_a_device(wide)) {
      // A pipe that serves someone else, or a device that cannot be opened here (the
      // console's CONIN$ without a console): none is a file.
      result.status = FileStatus::not_regular;
    } else {
      result.status = FileStatus::cannot_read;
    }
    return result;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    result.status = FileStatus::not_regular;
  } else if (!::GetFileInformationByHandle(file, &information)) {
    result.status = FileStatus::cannot_read;
    result.error = errno_for(::GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.status = FileStatus::not_regular;
  } else {
    result.status = check_security(file);
    if (result.status == FileStatus::cannot_read) result.error = EACCES;
  }
  while (result.status == FileStatus::ok) {
    DWORD got = 0;
    if (result.size == capacity) {
      char probe;
      if (!::ReadFile(file, &probe, 1, &got, nullptr)) {
        result.status = FileStatus::cannot_read;
        result.error = errno_for(::GetLastError());
      } else if (got != 0) {
        result.status = FileStatus::too_large;
      }
      break;
    }
    const DWORD wanted = static_cast<DWORD>(capacity - result.size);
    if (!::ReadFile(file, buffer + result.size, wanted, &got, nullptr)) {
      result.status = FileStatus::cannot_read;
      result.error = errno_for(::GetLastError());
      break;
    }
    if (got == 0) break;
    result.size += got;
  }
  if (result.status != FileStatus::ok) result.size = 0;
  ::CloseHandle(file);
  return result;
}

Folder program_directory(char* path, std::size_t capacity) {
  static wchar_t wide[wide_capacity];
  const DWORD n = ::GetModuleFileNameW(nullptr, wide, static_cast<DWORD>(wide_capacity));
  if (n == 0) return Folder::unknown;
  if (n >= wide_capacity) return Folder::too_long;
  wchar_t* slash = ::wcsrchr(wide, L'\\');
  if (slash == nullptr) return Folder::unknown;
  slash[1] = L'\0';
  return to_utf8(wide, path, capacity) ? Folder::found : Folder::too_long;
}

Variable environment_variable(const char* name, char* value, std::size_t capacity) {
  Variable variable;
  wchar_t wide_name[64];
  if (capacity == 0 || !to_wide(name, wide_name, 64)) return variable;
  static wchar_t wide[wide_capacity];
  const DWORD n = ::GetEnvironmentVariableW(wide_name, wide, static_cast<DWORD>(wide_capacity));
  if (n == 0) {
    // Not set, or set to nothing.
    variable.set = ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    value[0] = '\0';
    return variable;
  }
  if (n < wide_capacity && to_utf8(wide, value, capacity)) {
    variable.set = true;
    variable.length = std::strlen(value);
    return variable;
  }
  variable.too_long = true;
  // As much of its start as fits, for a message that names it by that.
  wide[capacity / 4] = L'\0';
  if (!to_utf8(wide, value, capacity)) value[0] = '\0';
  variable.length = std::strlen(value);
  return variable;
}

}  // namespace trusted_file
