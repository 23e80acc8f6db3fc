#pragma once

// The grammar of a whole number, written once for every read of one: the exact read, which
// refills its buffer as it goes, and the run reads, which read numbers where they stand in
// data already buffered.
//
// An optional sign; then "0x" or "0X" with a hexadecimal digit behind it, a leading 0
// (octal, the 0 its first digit), or a decimal digit; then the digits of that base, up to
// the first character that is none. Without a hexadecimal digit behind it, "0x" is the
// octal 0 and the x stays unread.

#include <cstddef>
#include <cstdint>

#include "console/input.hpp"

namespace console::detail {

// What stands before the first digit, from at most the next four characters.
struct WholeStart {
  unsigned length = 0;  // characters before the first digit: the sign, and "0x"
  unsigned base = 0;    // 8, 10 or 16; 0 where no number starts here
  bool negative = false;
  bool open = false;  // [p, end) ends before this is sure, and more input may follow it
};
// `final`: nothing follows `end`, so that a character there is none.
WholeStart whole_start(const char* p, const char* end, bool final) noexcept;

// Takes the digits of `base` from `p` on into `magnitude`, which saturates just above 2^31 so
// that all of them are taken whatever their count; returns where they stop.
const char* whole_digits(const char* p, const char* end, unsigned base,
                         std::uint64_t& magnitude) noexcept;

// The number that `negative` and `magnitude` make, or why there is none.
ReadResult<std::int32_t> whole_result(bool negative, std::uint64_t magnitude) noexcept;

// The whole number at `p`, no white space before it, read at once where it stands in [p, end)
// with more input possibly behind `end`.
struct WholeScan {
  ReadResult<std::int32_t> result;
  const char* end = nullptr;  // just after its last character
  bool open = false;          // it reaches `end`, so that what follows could change it
};
WholeScan scan_whole(const char* p, const char* end) noexcept;

}  // namespace console::detail
