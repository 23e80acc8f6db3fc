#pragma once

// What the reads must give, worked out with the C library's converters wherever their
// grammar is ours, and by our own rules where it is not.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/input.hpp"

namespace reference {

struct Whole {
  console::ReadResult<std::int32_t> result;
  std::size_t end;  // where the read stops in the text
};

struct Real {
  console::ReadResult<float> result;
  std::size_t end;
};

inline bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

// The whole-number read at `pos`, by strtol with base 0. strtol stops at a NUL as our read
// does; only its range (long) is wider than ours.
inline Whole whole(std::string_view text, std::size_t pos) {
  using console::ReadStatus;
  const std::size_t start = skip_space(text, pos);
  if (start == text.size()) return {{0, ReadStatus::end_of_input}, start};
  const std::string rest(text.substr(start));
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(rest.c_str(), &stop, 0);
  const bool range_error = errno == ERANGE;
  if (stop == rest.c_str()) return {{0, ReadStatus::no_number}, start};
  const std::size_t end = start + static_cast<std::size_t>(stop - rest.c_str());
  if ((range_error && value == LONG_MAX) || value > INT32_MAX) {
    return {{0, ReadStatus::above_range}, end};
  }
  if ((range_error && value == LONG_MIN) || value < INT32_MIN) {
    return {{0, ReadStatus::below_range}, end};
  }
  return {{static_cast<std::int32_t>(value), ReadStatus::ok}, end};
}

inline bool starts_with_word(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
  }
  return true;
}

// The real-number read at `pos`, by strtof, except for what strtof takes and we do not:
// words for infinity and not-a-number (no number to us) and hexadecimal (0 to us, the x
// left unread).
inline Real real(std::string_view text, std::size_t pos) {
  using console::ReadStatus;
  const std::size_t start = skip_space(text, pos);
  if (start == text.size()) return {{0.0f, ReadStatus::end_of_input}, start};
  std::size_t body = start;
  if (text[body] == '+' || text[body] == '-') ++body;
  if (starts_with_word(text, body, "inf") || starts_with_word(text, body, "nan")) {
    return {{0.0f, ReadStatus::no_number}, start};
  }
  if (starts_with_word(text, body, "0x")) {
    return {{text[start] == '-' ? -0.0f : 0.0f, ReadStatus::ok}, body + 1};
  }
  const std::string rest(text.substr(start));
  char* stop = nullptr;
  const float value = std::strtof(rest.c_str(), &stop);
  if (stop == rest.c_str()) return {{0.0f, ReadStatus::no_number}, start};
  return {{value, ReadStatus::ok}, start + static_cast<std::size_t>(stop - rest.c_str())};
}

}  // namespace reference
