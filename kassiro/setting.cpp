#include "setting.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kassiro {
namespace {

constexpr std::string_view key = "expected_password";

std::string_view trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\f\v";
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool set_path(Setting& setting, std::string_view first, std::string_view second = {}) {
  if (first.size() + second.size() >= sizeof setting.path) return false;
  first.copy(setting.path, first.size());
  second.copy(setting.path + first.size(), second.size());
  setting.path[first.size() + second.size()] = '\0';
  return true;
}

}  // namespace

void parse_setting(std::string_view text, Setting& setting) {
  bool found = false;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;

    setting.line = number;
    if (line.substr(0, key.size()) != key) {
      setting.problem = Setting::Problem::not_a_setting;
      return;
    }
    std::string_view rest = trim(line.substr(key.size()));
    if (rest.empty() || rest.front() != '=') {
      setting.problem = Setting::Problem::not_a_setting;
      return;
    }
    if (found) {
      setting.problem = Setting::Problem::set_twice;
      return;
    }
    rest = trim(rest.substr(1));
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 10);
    if (rest.empty() || error != std::errc{} || stop != rest.data() + rest.size()) {
      setting.problem = Setting::Problem::not_a_number;
      return;
    }
    setting.expected_password = value;
    found = true;
  }
  setting.line = 0;
  if (!found) setting.problem = Setting::Problem::no_setting;
}

Setting load_setting(const char* installed_path) {
  Setting setting;
  const char* named = std::getenv("KASSIRO_CONFIG");
  if (named != nullptr && *named != '\0') {
    if (!set_path(setting, named)) {
      // Longer than any path the system takes: say so, with its start.
      set_path(setting, std::string_view(named).substr(0, 200), "...");
      setting.problem = Setting::Problem::file;
      setting.file_status = console::FileStatus::cannot_read;
      setting.error = ENAMETOOLONG;
      return setting;
    }
  } else if (installed_path[0] == '/') {
    set_path(setting, installed_path);
  } else {
    char folder[sizeof setting.path];
    if (!console::program_directory(folder, sizeof folder) ||
        !set_path(setting, folder, installed_path)) {
      setting.problem = Setting::Problem::no_location;
      return setting;
    }
  }

  // A setting file holds a line or a few; anything larger is not one.
  char text[16384];
  const console::FileRead read = console::read_owner_only_file(setting.path, text, sizeof text);
  if (read.status != console::FileStatus::ok) {
    setting.problem = Setting::Problem::file;
    setting.file_status = read.status;
    setting.error = read.error;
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
  out.prompt("[ERROR] Setting file ");
  // The path as typed, but a control character in it could fake further lines of dialogue.
  for (const char* c = setting.path; *c != '\0'; ++c) {
    const char shown = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f ? '?' : *c;
    out.prompt(std::string_view(&shown, 1));
  }
  using Problem = Setting::Problem;
  using Status = console::FileStatus;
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
        case Status::writable_by_others:
          out.line(": others than its owner may write to it.");
          break;
        case Status::too_large:
          out.line(": too large for a setting file.");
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
      break;
  }
}

}  // namespace kassiro
