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

// Decimal digits of a 128-bit number; std::to_chars takes no __int128 in strict C++20.
char* print_whole(char* first, int128 value) {
  __extension__ typedef unsigned __int128 uint128;
  uint128 magnitude = value < 0 ? -static_cast<uint128>(value) : static_cast<uint128>(value);
  char digits[40];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + static_cast<unsigned>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *first++ = '-';
  while (count != 0) *first++ = digits[--count];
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
      end = print_whole(number, args->whole);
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
