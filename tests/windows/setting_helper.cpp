// What the Windows setting tests need that the test script cannot do from outside wine:
//   setting_helper grant-everyone-write FILE   gives Everyone write access in FILE's DACL
//   setting_helper serve-pipe PROGRAM           holds a named pipe open while PROGRAM runs
//                                               with KASSIRO_CONFIG naming that pipe
//   setting_helper serve-busy-pipe PROGRAM      the same, with the pipe's one instance taken
// Paths are UTF-8.
#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool to_wide(const char* text, wchar_t* wide, int capacity) {
  return ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, capacity) > 0;
}

int grant_everyone_write(const char* path) {
  static wchar_t wide[32768];
  if (!to_wide(path, wide, 32768)) return 2;
  PACL old_dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &old_dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return 3;
  }
  wchar_t everyone[] = L"Everyone";
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_WRITE | GENERIC_READ;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = everyone;
  PACL new_dacl = nullptr;
  if (::SetEntriesInAclW(1, &access, old_dacl, &new_dacl) != ERROR_SUCCESS) return 4;
  const DWORD set = ::SetNamedSecurityInfoW(wide, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, new_dacl, nullptr);
  ::LocalFree(new_dacl);
  ::LocalFree(descriptor);
  return set == ERROR_SUCCESS ? 0 : 5;
}

int serve_pipe(const char* program, bool busy) {
  const wchar_t name[] = L"\\\\.\\pipe\\kassiro-setting-test";
  const HANDLE pipe = ::CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                         busy ? 1 : PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  // A client of its own on the one instance: every other client finds the pipe busy.
  const HANDLE client =
      busy ? ::CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) : nullptr;
  if (client == INVALID_HANDLE_VALUE) return 7;
  if (!::SetEnvironmentVariableW(L"KASSIRO_CONFIG", name)) return 3;
  static wchar_t command[32768];
  if (!to_wide(program, command, 32768)) return 4;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return 5;
  }
  // The pipe never gives anything: a program that waited on it would be killed here.
  if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    std::fputs("the program waited on the pipe\n", stderr);
    return 6;
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (client != nullptr) ::CloseHandle(client);
  ::CloseHandle(pipe);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "grant-everyone-write") == 0) {
    return grant_everyone_write(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "serve-pipe") == 0) return serve_pipe(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "serve-busy-pipe") == 0) return serve_pipe(argv[2], true);
  std::fputs(
      "usage: setting_helper grant-everyone-write FILE | serve-pipe PROGRAM | "
      "serve-busy-pipe PROGRAM\n",
      stderr);
  return 2;
}
