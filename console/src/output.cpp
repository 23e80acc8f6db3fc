#include "console/output.hpp"

#include <charconv>
#include <cstring>

namespace console {

void Output::flush() {
  if (used_ != 0 && !failed_) failed_ = !sink_.write(buffer_, used_);
  used_ = 0;
}

void Output::put(const char* data, std::size_t size) {
  if (failed_) return;
  if (size > buffer_size - used_) {
    flush();
    if (failed_) return;
    if (size >= buffer_size) {
      failed_ = !sink_.write(data, size);
      return;
    }
  }
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
}

namespace {

// Decimal digits of a Total, nine at a time from the lowest: each group is the remainder of a
// long division of its four 32-bit parts by 10^9, so that no word is wider than 64 bits.
char* print_total(char* first, Total value) {
  if (value.high() == 0) return std::to_chars(first, first + 20, value.low()).ptr;
  constexpr std::uint32_t group = 1000000000;
  std::uint32_t parts[4] = {
      static_cast<std::uint32_t>(value.high() >> 32), static_cast<std::uint32_t>(value.high()),
      static_cast<std::uint32_t>(value.low() >> 32), static_cast<std::uint32_t>(value.low())};
  std::uint32_t groups[5];  // 10^45 > 2^128
  std::size_t count = 0;
  bool left;
  do {
    std::uint64_t rest = 0;
    left = false;
    for (std::uint32_t& part : parts) {
      const std::uint64_t dividend = rest << 32 | part;
      part = static_cast<std::uint32_t>(dividend / group);
      rest = dividend % group;
      left = left || part != 0;
    }
    groups[count++] = static_cast<std::uint32_t>(rest);
  } while (left);
  first = std::to_chars(first, first + 10, groups[--count]).ptr;
  while (count != 0) {
    std::uint32_t digits = groups[--count];
    for (std::size_t i = 9; i-- != 0; digits /= 10) first[i] = static_cast<char>('0' + digits % 10);
    first += 9;
  }
  return first;
}

}  // namespace

void Output::format_args(std::string_view text, const detail::FormatArg* args) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    put(text.data() + start, i - start);
    // Fixed notation of the largest double has 309 digits before the point.
    char number[320];
    char* end = number;
    if (args->kind == detail::ArgKind::whole) {
      end = std::to_chars(number, number + sizeof number, args->whole).ptr;
    } else if (args->kind == detail::ArgKind::total) {
      end = print_total(number, args->total);
    } else {
      // As printf("%f") does: exact decimal value rounded to six places, ties to even.
      end = std::to_chars(number, number + sizeof number, args->real, std::chars_format::fixed, 6)
                .ptr;
    }
    put(number, static_cast<std::size_t>(end - number));
    ++args;
    start = ++i + 1;
  }
  put(text.data() + start, text.size() - start);
}

}  // namespace console
