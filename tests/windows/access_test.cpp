// The decision on a setting file's access list, on access lists made up here: wine does not
// keep the lists that are set on its files. Prints each case that fails; exits 0 when none did.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "windows/access.hpp"

namespace {

using trusted_file::FileStatus;

// Turns a SID's text form into its binary bytes, or an empty vector when the conversion fails. The
// system allocates the binary SID, so it is copied into a vector before LocalFree gives it back.
// The length differs by SID: 8 bytes and 4 for each sub-authority, so S-1-1-0 takes 12 and
// S-1-5-32-544 takes 16.
std::vector<unsigned char> sid_of(const wchar_t* text) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(text, &sid)) return {};
  const auto* bytes = static_cast<const unsigned char*>(sid);
  std::vector<unsigned char> copy(bytes, bytes + ::GetLengthSid(sid));
  ::LocalFree(sid);
  return copy;
}

// One entry before it is laid out; access_list computes its size, so none is kept here.
struct Entry {
  BYTE type;
  BYTE flags;
  ACCESS_MASK mask;
  std::vector<unsigned char> sid;
  DWORD object_flags = 0;  // for the object types: which GUIDs are there
};

// Appends the raw bytes with no padding of its own, so the order of calls in access_list is the
// layout.
void put(std::vector<unsigned char>& bytes, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  bytes.insert(bytes.end(), p, p + size);
}

// An access list of the entries, each written out byte by byte as the system lays it out, so
// that every kind of entry can be made, the conditional ones too.
std::vector<unsigned char> access_list(const std::vector<Entry>& entries) {
  std::vector<unsigned char> aces;
  for (const Entry& e : entries) {
    // Room for the header, which is filled in last because it holds the entry's final size.
    std::vector<unsigned char> ace(sizeof(ACE_HEADER));
    put(ace, &e.mask, sizeof e.mask);
    // Object entries carry a flags word and up to two GUIDs between the mask and the SID.
    const bool object = e.type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                        e.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                        e.type == ACCESS_DENIED_OBJECT_ACE_TYPE;
    if (object) {
      put(ace, &e.object_flags, sizeof e.object_flags);
      const GUID guid{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
      // A GUID is there only when its flag is set, so the SID's place moves: offset 12 with no
      // GUID, 28 with one, 44 with both, against 8 in an entry that is not an object's.
      if (e.object_flags & ACE_OBJECT_TYPE_PRESENT) put(ace, &guid, sizeof guid);
      if (e.object_flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) put(ace, &guid, sizeof guid);
    }
    put(ace, e.sid.data(), e.sid.size());
    // A condition's bytes, which the decision must not read as anything.
    if (e.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
        e.type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE) {
      put(ace, "artx\0\0\0\0", 8);
    }
    while (ace.size() % 4 != 0) ace.push_back(0);
    // The size counts the condition and the padding, since a reader steps by it to the next entry.
    // A plain entry for Everyone is 4 + 4 + 12 = 20 bytes, a conditional one 28.
    ACE_HEADER header{e.type, e.flags, static_cast<WORD>(ace.size())};
    std::memcpy(ace.data(), &header, sizeof header);
    aces.insert(aces.end(), ace.begin(), ace.end());
  }
  std::vector<unsigned char> list(sizeof(ACL) + aces.size());
  // Object entries need the DS revision. The list's size covers header and entries exactly, with
  // no free space behind them.
  ACL acl{ACL_REVISION_DS, 0, static_cast<WORD>(list.size()), static_cast<WORD>(entries.size()), 0};
  std::memcpy(list.data(), &acl, sizeof acl);
  std::memcpy(list.data() + sizeof acl, aces.data(), aces.size());
  return list;
}

}  // namespace

int main() {
  const auto user = sid_of(L"S-1-5-21-1111-2222-3333-1001");
  const auto everyone = sid_of(L"S-1-1-0");
  const auto administrators = sid_of(L"S-1-5-32-544");
  const auto system = sid_of(L"S-1-5-18");
  // Differs from the user only in the last sub-authority, so a comparison that stops short of it
  // would take one for the other.
  const auto stranger = sid_of(L"S-1-5-21-1111-2222-3333-1002");
  int failures = 0;
  int cases = 0;
  // Compares the exact status, though the message only tells ok from the rest. The SID is cast
  // because weigh_access takes it as non-const.
  const auto check = [&](const char* what, const ACL* dacl, FileStatus expected) {
    ++cases;
    const FileStatus got =
        trusted_file::windows::weigh_access(dacl, const_cast<unsigned char*>(user.data()));
    if (got != expected) {
      std::printf("FAILED: %s: %s, expected %s\n", what,
                  got == FileStatus::ok ? "accepted" : "refused",
                  expected == FileStatus::ok ? "accepted" : "refused");
      ++failures;
    }
  };

  struct Kind {
    const char* name;
    BYTE type;
    DWORD object_flags;
  };
  const Kind kinds[] = {
      {"plain", ACCESS_ALLOWED_ACE_TYPE, 0},
      {"conditional", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0},
      {"object", ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0},
      {"object with its type", ACCESS_ALLOWED_OBJECT_ACE_TYPE, ACE_OBJECT_TYPE_PRESENT},
      {"object with both types", ACCESS_ALLOWED_OBJECT_ACE_TYPE,
       ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT},
      {"conditional object", ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE,
       ACE_INHERITED_OBJECT_TYPE_PRESENT},
  };
  // Points at the SIDs above, which must outlive the table.
  struct Who {
    const char* name;
    const std::vector<unsigned char>* sid;
    bool trusted;
  };
  const Who whos[] = {{"the owner", &user, true},
                      {"Administrators", &administrators, true},
                      {"SYSTEM", &system, true},
                      {"Everyone", &everyone, false},
                      {"another user", &stranger, false}};
  struct Right {
    const char* name;
    ACCESS_MASK mask;
    bool writes;
  };
  // Changing the list counts as writing, since whoever may do that can grant themselves the rest.
  const Right rights[] = {{"read", FILE_GENERIC_READ, false},
                          {"write data", FILE_WRITE_DATA, true},
                          {"generic write", GENERIC_WRITE, true},
                          {"change the list", WRITE_DAC, true},
                          {"all", GENERIC_ALL, true}};
  // Every combination: 6 kinds, 5 holders and 5 rights make 150 cases.
  for (const Kind& kind : kinds) {
    for (const Who& who : whos) {
      for (const Right& right : rights) {
        char what[160];
        std::snprintf(what, sizeof what, "%s entry giving %s %s", kind.name, who.name, right.name);
        // The owner's full access comes first, so the entry under test is found only by going on
        // past an accepted one.
        const auto list = access_list({{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, user},
                                       {kind.type, 0, right.mask, *who.sid, kind.object_flags}});
        check(what, reinterpret_cast<const ACL*>(list.data()),
              right.writes && !who.trusted ? FileStatus::writable_by_others : FileStatus::ok);
      }
    }
  }
  // In Windows a missing list lets everyone do everything, while an empty one grants nothing; the
  // two must not be confused.
  check("no list at all", nullptr, FileStatus::writable_by_others);
  const auto empty = access_list({});
  check("an empty list", reinterpret_cast<const ACL*>(empty.data()), FileStatus::ok);
  // Refusal is expected although the deny entry precedes the allow entry: a deny does not offset a
  // write granted to others.
  const auto denied_first =
      access_list({{ACCESS_DENIED_ACE_TYPE, 0, GENERIC_WRITE, everyone},
                   {ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, GENERIC_WRITE, everyone}});
  check("a deny entry before an allow entry for Everyone",
        reinterpret_cast<const ACL*>(denied_first.data()), FileStatus::writable_by_others);
  // An inherit-only entry does not apply to the object that carries it, so this write for Everyone
  // must not count.
  const auto inherit_only = access_list(
      {{ACCESS_ALLOWED_ACE_TYPE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE, GENERIC_WRITE, everyone}});
  check("an entry only for what a folder holds", reinterpret_cast<const ACL*>(inherit_only.data()),
        FileStatus::ok);
  std::printf("%d passed, %d failed\n", cases - failures, failures);
  return failures == 0 ? 0 : 1;
}
