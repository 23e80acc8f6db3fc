#include "whole_grammar.hpp"

#include <algorithm>

namespace console::detail {
namespace {

constexpr unsigned char no_digit = 0xFF;

// Digit values in bases up to 16; every other byte is no_digit.
constexpr auto digit_table = [] {
  struct Table {
    unsigned char value[256];
  } table{};
  for (auto& v : table.value) v = no_digit;
  for (int c = '0'; c <= '9'; ++c) table.value[c] = static_cast<unsigned char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table.value[c] = static_cast<unsigned char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table.value[c] = static_cast<unsigned char>(c - 'A' + 10);
  return table;
}();

constexpr unsigned digit_value(char c) {
  return digit_table.value[static_cast<unsigned char>(c)];
}

// Past 2^31 no value fits either sign, so the magnitude stops just above it.
constexpr std::uint64_t limit = std::uint64_t{1} << 31;

// The start at `p`, its characters given by `at`, which says -1 where there is none.
template <class At>
WholeStart start_of(At at) {
  WholeStart start;
  unsigned prefix = 0;
  const int sign = at(0);
  if (sign == '+' || sign == '-') prefix = 1;
  const int first = at(prefix);
  if (first < '0' || first > '9') return start;
  start.negative = sign == '-';
  start.base = 10;
  if (first == '0') {
    start.base = 8;
    const int x = at(prefix + 1);
    if (x == 'x' || x == 'X') {
      const int h = at(prefix + 2);
      if (h >= 0 && digit_value(static_cast<char>(h)) < 16) {
        start.base = 16;
        prefix += 2;
      }
    }
  }
  start.length = prefix;
  return start;
}

// The digits of `Base`, whose multiplications the compiler then knows.
template <unsigned Base>
const char* digits_of(const char* p, const char* end, std::uint64_t& magnitude) {
  std::uint64_t m = magnitude;
  unsigned digit;
  while (p != end && (digit = digit_value(*p)) < Base) {
    // Saturating keeps m * Base + digit far below 2^64.
    m = m * Base + digit;
    if (m > limit) m = limit + 1;
    ++p;
  }
  magnitude = m;
  return p;
}

}  // namespace

WholeStart whole_start(const char* p, const char* end, bool final) noexcept {
  // Four characters decide it; where that many are there, no look needs a bound.
  if (end - p >= 4)
    return start_of([p](std::size_t i) { return static_cast<unsigned char>(p[i]); });
  bool open = false;
  WholeStart start = start_of([&](std::size_t i) -> int {
    if (i < static_cast<std::size_t>(end - p)) return static_cast<unsigned char>(p[i]);
    open = !final;
    return -1;
  });
  start.open = open;
  return start;
}

const char* whole_digits(const char* p, const char* end, unsigned base,
                         std::uint64_t& magnitude) noexcept {
  switch (base) {
    case 8:
      return digits_of<8>(p, end, magnitude);
    case 10:
      return digits_of<10>(p, end, magnitude);
    default:
      return digits_of<16>(p, end, magnitude);
  }
}

ReadResult<std::int32_t> whole_result(bool negative, std::uint64_t magnitude) noexcept {
  if (negative) {
    if (magnitude > limit) return {0, ReadStatus::below_range};
    return {static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)), ReadStatus::ok};
  }
  if (magnitude >= limit) return {0, ReadStatus::above_range};
  return {static_cast<std::int32_t>(magnitude), ReadStatus::ok};
}

WholeScan scan_whole(const char* p, const char* end) noexcept {
  WholeScan scan;
  const WholeStart start = whole_start(p, end, false);
  if (start.base == 0) {
    scan.result.status = ReadStatus::no_number;
    scan.end = p;
    scan.open = start.open;
    return scan;
  }
  std::uint64_t magnitude = 0;
  scan.end = whole_digits(p + start.length, end, start.base, magnitude);
  scan.open = start.open || scan.end == end;
  scan.result = whole_result(start.negative, magnitude);
  return scan;
}

}  // namespace console::detail
