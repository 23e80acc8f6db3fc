#include "kassiro/setting.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kassiro {
namespace {

constexpr std::string_view key = "expected_password";

// The result is a view into the same characters, so it lives only as long as they do. Text of
// nothing but blanks gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\f\v";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool set_path(Setting& setting, std::string_view first, std::string_view second = {}) {
  // The >= keeps one byte for the terminating null. When the parts do not fit, the path is left as
  // it was.
  if (first.size() + second.size() >= sizeof setting.path) return false;
  first.copy(setting.path, first.size());
  second.copy(setting.path + first.size(), second.size());
  setting.path[first.size() + second.size()] = '\0';
  return true;
}

// Decodes one UTF-8 character at the start of `text`: its code point and length, or a length
// of 0 where the bytes are no valid UTF-8 (overlong forms and surrogates included).
std::size_t decode_utf8(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Reads the first byte unconditionally, so the text must not be empty; show_path's loop sees to
  // that.
  const unsigned char first = byte(0);
  std::size_t length;
  char32_t lowest;
  if (first < 0x80) {
    code = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80,
    // which take one byte.
    length = 2, code = first & 0x1Fu, lowest = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0Fu, lowest = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 80 AE starts with 0x2, becomes 0x80, then 0x202E.
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone does not rule these out: E0 80 AF gives 0x2F, below the 0x800 that three
  // bytes must reach, and ED A0 80 gives the surrogate 0xD800.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Characters that act on a terminal or on the order in which text is shown: controls (C0,
// DEL, C1), the line and paragraph separators, and the bidirectional marks and overrides.
bool acts_on_the_display(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void show_path(std::string_view path, console::Output& out) {
  constexpr char hex[] = "0123456789abcdef";
  while (!path.empty()) {
    char32_t code;
    std::size_t length = decode_utf8(path, code);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(path[0]);
      const char escaped[] = {'\\', 'x', hex[byte >> 4], hex[byte & 15]};
      out.prompt(std::string_view(escaped, sizeof escaped));
      // Only the one bad byte is skipped, so decoding resumes at the next: C0 AF is shown as
      // \xc0\xaf.
      length = 1;
    } else if (acts_on_the_display(code)) {
      if (code < 0x80) {
        const char escaped[] = {'\\', 'x', hex[code >> 4], hex[code & 15]};
        out.prompt(std::string_view(escaped, sizeof escaped));
      } else {
        // Four hex digits are enough, as the highest code that acts_on_the_display accepts is
        // 0x2069.
        const char escaped[] = {'\\',
                                'u',
                                hex[(code >> 12) & 15],
                                hex[(code >> 8) & 15],
                                hex[(code >> 4) & 15],
                                hex[code & 15]};
        out.prompt(std::string_view(escaped, sizeof escaped));
      }
    } else {
      out.prompt(path.substr(0, length));
    }
    path.remove_prefix(length);
  }
}

void parse_setting(std::string_view text, Setting& setting) {
  // A UTF-8 byte-order mark, which some editors write at the start.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  // substr shortens its count to what is there, so a text of fewer than three bytes, even an empty
  // one, just compares unequal.
  if (text.substr(0, byte_order_mark.size()) == byte_order_mark) {
    text.remove_prefix(byte_order_mark.size());
  }
  bool found = false;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes the whole remainder, so a last line needs no
    // line end. trim also drops the '\r' of a CRLF ending.
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;

    // Set before the checks, so that each early return below leaves the number of the offending
    // line behind.
    setting.line = number;
    if (line.substr(0, key.size()) != key) {
      setting.problem = Setting::Problem::not_a_setting;
      return;
    }
    std::string_view rest = trim(line.substr(key.size()));
    // This also catches longer names: "expected_passwords = 5807" passes the prefix test, but
    // leaves a rest that starts with 's'.
    if (rest.empty() || rest.front() != '=') {
      setting.problem = Setting::Problem::not_a_setting;
      return;
    }
    if (found) {
      setting.problem = Setting::Problem::set_twice;
      return;
    }
    rest = trim(rest.substr(1));
    // An optional sign, plus or minus; from_chars takes only the minus.
    if (rest.size() > 1 && rest.front() == '+' && rest[1] != '-') rest.remove_prefix(1);
    std::int32_t value = 0;
    // from_chars stops at the first character that is no digit, so the end must be checked too:
    // "12345x" yields 12345 with stop at the 'x' and is refused. 99999999999 fails through error,
    // being out of the 32-bit range.
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 10);
    if (rest.empty() || error != std::errc{} || stop != rest.data() + rest.size()) {
      setting.problem = Setting::Problem::not_a_number;
      return;
    }
    // The value stays stored even if a later line is refused, so problem has to be looked at
    // before the password is used.
    setting.expected_password = value;
    found = true;
  }
  setting.line = 0;
  if (!found) setting.problem = Setting::Problem::no_setting;
}

Setting load_setting(const char* installed_path) {
  Setting setting;
  const trusted_file::Variable named =
      trusted_file::environment_variable("KASSIRO_CONFIG", setting.path, sizeof setting.path);
  if (named.too_long) {
    // Longer than any path the system takes: say so, with its start.
    char shown[200];
    // The start is copied out first because set_path writes into the same buffer that holds it.
    const std::size_t length = std::min(named.length, sizeof shown);
    std::memcpy(shown, setting.path, length);
    set_path(setting, std::string_view(shown, length), "...");
    setting.problem = Setting::Problem::file;
    setting.file_status = trusted_file::FileStatus::cannot_read;
    // No file has been tried at this point, so the error number is filled in by hand for
    // report_problem to pass to strerror.
    setting.error = ENAMETOOLONG;
    return setting;
  }
  if (named.set && named.length != 0) {
    // The named file, as it is; set but empty, the variable counts as not set.
  } else if (installed_path[0] == '/') {
    set_path(setting, installed_path);
  } else {
    char folder[sizeof setting.path];
    const trusted_file::Folder found = trusted_file::program_directory(folder, sizeof folder);
    if (found == trusted_file::Folder::unknown) {
      setting.problem = Setting::Problem::no_location;
      return setting;
    }
    // The two parts are joined with nothing between them, so the slash must come from one of them.
    // The folder is not used when it was itself too long.
    if (found == trusted_file::Folder::too_long || !set_path(setting, folder, installed_path)) {
      setting.problem = Setting::Problem::location_too_long;
      return setting;
    }
  }

  // A setting file holds a line or a few; anything larger is not one.
  char text[16384];
  const trusted_file::FileRead read =
      trusted_file::read_trusted_file(setting.path, text, sizeof text);
  if (read.status != trusted_file::FileStatus::ok) {
    setting.problem = Setting::Problem::file;
    setting.file_status = read.status;
    setting.error = read.error;
    // The + 1 copies the terminating null as well, which show_path needs to find the end of the
    // folder's name.
    std::memcpy(setting.folder, read.folder, std::strlen(read.folder) + 1);
    return setting;
  }
  parse_setting(std::string_view(text, read.size), setting);
  return setting;
}

void report_problem(const Setting& setting, console::Output& out) {
  if (setting.problem == Setting::Problem::no_location) {
    out.line("[ERROR] Cannot find the setting file: the program's own folder is unknown.");
    return;
  }
  if (setting.problem == Setting::Problem::location_too_long) {
    out.line(
        "[ERROR] Cannot find the setting file: the path beside the program's own folder "
        "is too long.");
    return;
  }
  out.prompt("[ERROR] Setting file ");
  show_path(setting.path, out);
  using Problem = Setting::Problem;
  using Status = trusted_file::FileStatus;
  switch (setting.problem) {
    case Problem::file:
      switch (setting.file_status) {
        case Status::not_found:
          out.line(": not found.");
          break;
        case Status::cannot_read:
          out.prompt(": cannot be read (");
          out.prompt(std::strerror(setting.error));
          out.line(").");
          break;
        case Status::not_regular:
          out.line(": not a regular file.");
          break;
        case Status::owned_by_another_user:
          out.line(": owned by another user.");
          break;
        case Status::writable_by_others:
          out.line(": others than its owner may write to it.");
          break;
        case Status::folder_owned_by_another_user:
          out.prompt(": its folder ");
          show_path(setting.folder, out);
          out.line(" is owned by another user.");
          break;
        case Status::folder_writable_by_others:
          out.prompt(": its folder ");
          show_path(setting.folder, out);
          out.line(" may be written by others.");
          break;
        case Status::too_large:
          out.line(": too large for a setting file.");
          break;
        case Status::not_on_disk:
          out.line(": not a file on a disk.");
          break;
        case Status::through_descriptor:
          out.line(": reached through a descriptor: its folders cannot be checked.");
          break;
        case Status::mounted_by_another_user:
          out.line(": on a file system that another user mounted.");
          break;
        case Status::ok:
          break;
      }
      break;
    case Problem::no_setting:
      out.line(": no expected_password setting in it.");
      break;
    case Problem::not_a_setting:
      out.format(", line %i: not an expected_password setting.\n",
                 static_cast<std::int64_t>(setting.line));
      break;
    case Problem::not_a_number:
      out.format(
          ", line %i: expected_password is not a decimal whole number in the 32-bit range.\n",
          static_cast<std::int64_t>(setting.line));
      break;
    case Problem::set_twice:
      out.format(", line %i: expected_password is set a second time.\n",
                 static_cast<std::int64_t>(setting.line));
      break;
    case Problem::none:
    case Problem::no_location:
    case Problem::location_too_long:
      break;
  }
}

}  // namespace kassiro
