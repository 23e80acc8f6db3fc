#pragma once

#include <cstddef>
#include <cstdint>

namespace console {

class Output;

// Where an Input's characters come from. read() fills at most `size` bytes of `buffer` and
// returns how many it gave; 0 means that the input has ended (a failed read counts as the end).
class Source {
 public:
  virtual std::size_t read(char* buffer, std::size_t size) = 0;

 protected:
  Source() = default;
  Source(const Source&) = default;
  Source& operator=(const Source&) = default;
  ~Source() = default;
};

enum class ReadStatus : unsigned char {
  ok,
  no_number,     // the next characters do not start a number; they stay unread
  end_of_input,  // nothing but white space up to the end of the input
  above_range,   // a whole number above the 32-bit range; all of its digits were taken
  below_range,   // a whole number below the 32-bit range; all of its digits were taken
};

// What a read gives: the value, or why there is none (then `value` holds nothing of the input).
template <class T>
struct [[nodiscard]] ReadResult {
  T value{};
  ReadStatus status = ReadStatus::ok;

  constexpr explicit operator bool() const { return status == ReadStatus::ok; }
  constexpr bool out_of_range() const {
    return status == ReadStatus::above_range || status == ReadStatus::below_range;
  }
  friend constexpr bool operator==(const ReadResult&, const ReadResult&) = default;
};

// A reader of numbers over a Source. Each read skips white space, then takes exactly the
// characters of its number and leaves everything after them for the next read; a read that
// finds no number takes nothing but the white space. Memory use is fixed, whatever the input.
class Input {
 public:
  static constexpr std::size_t buffer_size = std::size_t{1} << 16;

  // `tied`, when given, is flushed before each read that may wait for more input.
  explicit Input(Source& source, Output* tied = nullptr) noexcept;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // A whole number: optional sign, then decimal, octal after a leading 0, or hexadecimal
  // after 0x or 0X. Outside the signed 32-bit range it takes all the digits and stores nothing.
  ReadResult<std::int32_t> read_whole();

  // A real number: optional sign, decimal digits with at most one point, optional exponent.
  // Correctly rounded to single precision; beyond its range it reads as infinity or zero.
  ReadResult<float> read_real();

  // How many characters the reads have taken from the source so far.
  std::uint64_t consumed() const noexcept {
    return taken_before_ + static_cast<std::uint64_t>(pos_ - buffer_);
  }

 private:
  // The character `ahead` places after the read position, or -1 where the input ends first.
  int peek(std::size_t ahead = 0);
  int peek_slow(std::size_t ahead);
  void skip(std::size_t count) noexcept { pos_ += count; }
  bool refill();
  bool skip_space();

  Source& source_;
  Output* tied_;
  char* pos_;
  char* end_;
  std::uint64_t taken_before_ = 0;
  bool ended_ = false;
  // One byte more than the data, for a NUL sentinel behind the last byte read: the scanning
  // loops stop on it as on any other character that is not theirs, and only then check
  // whether they stand at the end of the data.
  char buffer_[buffer_size + 1];
};

}  // namespace console
