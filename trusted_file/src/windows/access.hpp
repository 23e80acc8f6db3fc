#pragma once

#include <windows.h>

#include "trusted_file/trusted_file.hpp"

namespace trusted_file::windows {

// Whether a file's access list lets anyone but its trusted owners write it: ok, or
// writable_by_others. The running user (`user`), SYSTEM and the Administrators group are
// trusted, as OpenSSH for Windows trusts its configuration files' owners. Every kind of allow
// entry is weighed alike (plain, conditional, object and conditional object); deny entries
// grant nothing, so they never make a file acceptable. No list at all lets everyone write.
FileStatus weigh_access(const ACL* dacl, PSID user);

}  // namespace trusted_file::windows
