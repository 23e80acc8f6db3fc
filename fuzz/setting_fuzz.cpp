/*
 * Parses the fuzz bytes twice, with the program's parser and with the reader here, and compares
 * the problem found. An accepted text must then give the same number; a refused one must give the
 * same line number and exactly the message built here for that problem.
 */
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/output.hpp"
#include "kassiro/setting.hpp"
#include "support/memory_streams.hpp"

// Any bytes as a setting file: the parser accepts exactly the documented format (checked
// against a second reading of it, written differently), and a refusal is one line that names
// the file and the reason, never the contents.
namespace {

// `value` counts only when `problem` is none. `line` stays 0 when no single line is to blame, as
// with an empty text.
struct Expected {
  kassiro::Setting::Problem problem = kassiro::Setting::Problem::none;
  std::size_t line = 0;
  std::int32_t value = 0;
};

// The line feed is left out because it ends a line; the carriage return is in, so that CR LF files
// read the same.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal whole number in the signed 32-bit range: an optional plus or minus, then digits
// only.
bool decimal(std::string_view s, std::int32_t& value) {
  const bool negative = !s.empty() && s.front() == '-';
  if (negative || (!s.empty() && s.front() == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  // 64 bits hold every step: the magnitude is at most 2^31 before the next digit is added, and the
  // test in the loop stops longer numbers before they can overflow.
  std::int64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > (std::int64_t{1} << 31)) return false;
  }
  // 2147483648 passes the loop for the sake of -2147483648; without the minus it is one too large.
  if (!negative && magnitude == (std::int64_t{1} << 31)) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Goes line by line and returns at the first bad line, so later faults do not count. Lines are
// numbered from 1, with blank lines and comments included.
Expected read(std::string_view text) {
  using Problem = kassiro::Setting::Problem;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Expected expected;
  bool found = false;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = strip(text.substr(start, end - start));
    // After a last line with no line feed this lies past the end, which stops the loop.
    start = end + 1;
    ++number;
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view key = "expected_password";
    if (!line.starts_with(key)) return {Problem::not_a_setting, number, 0};
    const std::string_view rest = strip(line.substr(key.size()));
    // What follows the key must be the equals sign, blanks aside: "expected_password2 = 5" leaves
    // "2 = 5" and is refused here.
    if (rest.empty() || rest.front() != '=') return {Problem::not_a_setting, number, 0};
    // Tested before the value is looked at: a second setting with a bad number is still set twice.
    if (found) return {Problem::set_twice, number, 0};
    if (!decimal(strip(rest.substr(1)), expected.value)) {
      return {Problem::not_a_number, number, 0};
    }
    found = true;
  }
  if (!found) expected.problem = Problem::no_setting;
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kassiro::Setting setting;
  constexpr std::string_view path = "/etc/kassiro.conf";
  path.copy(setting.path, path.size());
  // `copy` writes no terminator, and `path` starts uninitialized.
  setting.path[path.size()] = '\0';
  kassiro::parse_setting(text, setting);

  const Expected expected = read(text);
  if (setting.problem != expected.problem) std::abort();
  if (setting.ok()) {
    if (setting.expected_password != expected.value) std::abort();
    return 0;
  }
  if (setting.line != expected.line) std::abort();

  test::StringSink sink;
  {
    console::Output out(sink);
    kassiro::report_problem(setting, out);
  }
  using Problem = kassiro::Setting::Problem;
  const std::string start = "[ERROR] Setting file " + std::string(path);
  const std::string line = ", line " + std::to_string(expected.line) + ": ";
  std::string message;
  switch (expected.problem) {
    case Problem::no_setting:
      message = start + ": no expected_password setting in it.\n";
      break;
    case Problem::not_a_setting:
      message = start + line + "not an expected_password setting.\n";
      break;
    case Problem::not_a_number:
      message =
          start + line + "expected_password is not a decimal whole number in the 32-bit range.\n";
      break;
    case Problem::set_twice:
      message = start + line + "expected_password is set a second time.\n";
      break;
    // Only the four problems above can come from a text; none has already returned.
    default:
      std::abort();
  }
  if (sink.text != message) std::abort();
  return 0;
}
