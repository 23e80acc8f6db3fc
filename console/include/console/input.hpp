#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/output.hpp"

namespace console {

class Output;

namespace detail {

// How many decimal digits stand at the front of the eight bytes at `p`, with their value in
// `value`: the eight bytes are tested and their digits combined at once, in one 64-bit word.
inline unsigned leading_digits(const char* p, std::uint64_t& value) {
  if constexpr (std::endian::native != std::endian::little) {
    unsigned count = 0;
    value = 0;
    while (count < 8 && p[count] >= '0' && p[count] <= '9') {
      value = value * 10 + static_cast<unsigned>(p[count++] - '0');
    }
    return count;
  } else {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // A digit's byte, 0x30 to 0x39, loses 0x30 without a borrow and stays below 0x80 when
    // 0x46 is added; every other byte sets the top bit in one of the two. A borrow or carry
    // from a non-digit only reaches the bytes after it, and none after the first non-digit
    // is counted.
    const std::uint64_t t = word - 0x3030303030303030;
    const std::uint64_t not_digit = (t | (word + 0x4646464646464646)) & 0x8080808080808080;
    const auto count = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    if (count == 0) {
      value = 0;
      return 0;
    }
    // The digits move to the top bytes, with zeros coming in below as leading zeros; then
    // three multiplications add up pairs, fours and eights of digits.
    std::uint64_t v = t << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = ((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
         ((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
        32;
    value = v;
    return count;
  }
}

}  // namespace detail

// A source that is a regular file: its size, and reads at any offset that leave the offset of
// read() alone and may run in several threads at once, so that a long run of numbers can be
// totalled in parts at the same time.
class FileAccess {
 public:
  // Where the source's next read() starts, and the file's size now.
  virtual std::uint64_t offset() = 0;
  virtual std::uint64_t size() = 0;
  // Fills at most `size` bytes of `buffer` from `offset` on, as many as the file has there;
  // 0 where the file ends first or the read fails.
  virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) = 0;
  // Moves where the next read() starts; false where it cannot.
  virtual bool seek(std::uint64_t offset) = 0;
  // How many threads may read at once: the CPUs the process may run on.
  virtual unsigned threads() = 0;

 protected:
  FileAccess() = default;
  FileAccess(const FileAccess&) = default;
  FileAccess& operator=(const FileAccess&) = default;
  ~FileAccess() = default;
};

// Where an Input's characters come from. read() fills at most `size` bytes of `buffer` and
// returns how many it gave; 0 means that the input has ended (a failed read counts as the end).
class Source {
 public:
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // While `hidden`, a terminal does not show what is typed, but for the line end that ends it.
  // A source that shows nothing has nothing to hide.
  virtual void hide_typing(bool hidden) { static_cast<void>(hidden); }
  // True once after a read that gave nothing because the hidden entry starts anew: the
  // program was stopped and continued, someone else had the terminal meanwhile, and what was
  // typed before is gone.
  virtual bool entry_restarted() { return false; }
  // The source as a file that can be read at any offset, where it is a regular file.
  virtual FileAccess* file_access() { return nullptr; }
  // Whether a read may wait for what is still to come, as a terminal's and a pipe's do; then
  // nothing is read before what is buffered is needed. A regular file's reads never wait.
  virtual bool reads_wait() { return file_access() == nullptr; }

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
  static constexpr std::size_t buffer_size = std::size_t{1} << 18;

  // `tied`, when given, is flushed before each read that may wait for more input.
  explicit Input(Source& source, Output* tied = nullptr) noexcept;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // A whole number: optional sign, then decimal, octal after a leading 0, or hexadecimal
  // after 0x or 0X. Outside the signed 32-bit range it takes all the digits and stores nothing.
  ReadResult<std::int32_t> read_whole() {
    // The common case, inline: white space, then one to seven decimal digits, all in the
    // buffer and followed by a character that ends them. Anything else goes the long way.
    //
    // Correct at the end of the data: the NUL sentinel behind it is no space and no digit,
    // so both scans stop on it at the latest; the word that leading_digits() loads fits in
    // the room behind the sentinel, and what it finds there is never counted. Digits that
    // run up to the sentinel may go on in the next block of input, so they go the long way.
    char* p = pos_;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p >= '1' && *p <= '9') {
      std::uint64_t value;
      const unsigned count = detail::leading_digits(p, value);
      if (count < 8 && p + count != end_) {
        pos_ = p + count;
        return {static_cast<std::int32_t>(value), ReadStatus::ok};
      }
    }
    return read_whole_slow();
  }

  struct WholeTotal {
    std::uint64_t total;  // of the positive numbers this call took
    ReadStatus status;    // ok, or what the read after the last number taken found instead
    bool stopped;         // the run ended at a number that is not positive, which was taken
  };

  // The total of a run of positive whole numbers, read as read_whole() reads them, up to and
  // including the first number that is not positive, or up to the first read that finds no
  // number. A call may end before either, with `status` ok and `stopped` false, so that its
  // total stays far below 2^64: then the run goes on with the next call. Where the CPU allows,
  // the numbers in data already buffered are added up 64 bytes at a time.
  WholeTotal read_positive_total();
  // The same, and in `run_end` consumed() right after the last positive number that the call
  // took (where it began if none): the run read again from there gives what this call gave
  // after it. Kept apart from the call above, which reads one number at a time where the CPU
  // has no kernel and would pay for the mark at each number.
  WholeTotal read_positive_total(std::uint64_t& run_end);

  // The first part of such a run, where the source is a regular file of a size at which
  // threads pay and more than one CPU is free: the file from the read position to its end is
  // split at white space into parts, which threads total at once, each with a buffer of its
  // own. Gives the total of the positive numbers up to the first part that does not end in
  // positive numbers alone, and moves the read position to just after the last of them, so
  // that read_positive_total() goes on from there as though it had read them. Elsewhere it
  // gives 0 and reads nothing.
  Total read_positive_total_in_parts();

  // The same, typed unseen where the source is a terminal: for a password, after `prompt`.
  // Where the entry starts anew after a stop, everything read of it is dropped, and the
  // prompt is shown again, on a fresh line, through the tied output.
  ReadResult<std::int32_t> read_whole_hidden(std::string_view prompt);

  // A real number: optional sign, decimal digits with at most one point, optional exponent.
  // Correctly rounded to single precision; beyond its range it reads as infinity or zero.
  ReadResult<float> read_real();

  // How many characters the source has given that no read has taken yet.
  std::size_t unread() const noexcept { return static_cast<std::size_t>(end_ - pos_); }

  // How many characters the reads have taken from the source so far.
  std::uint64_t consumed() const noexcept {
    return taken_before_ + static_cast<std::uint64_t>(pos_ - buffer_);
  }

 private:
  // Every whole number that the inline path leaves: signs, prefixes, long numbers, buffer edges.
  ReadResult<std::int32_t> read_whole_slow();
  // The character `ahead` places after the read position, or -1 where the input ends first.
  int peek(std::size_t ahead = 0);
  int peek_slow(std::size_t ahead);
  void skip(std::size_t count) noexcept { pos_ += count; }
  bool refill();
  bool skip_space();
  template <bool Marked>
  WholeTotal total_run(std::uint64_t* run_end);
  // Drops what is buffered: the source goes on at `count` characters after the read position.
  void skip_ahead(std::uint64_t count) noexcept;

  Source& source_;
  Output* tied_;
  char* pos_;
  char* end_;
  std::uint64_t taken_before_ = 0;
  bool ended_ = false;
  bool restarted_ = false;  // the source said that the hidden entry starts anew
  // Eight bytes of room behind the data: a NUL sentinel right behind the last byte read, on
  // which the scanning loops stop as on any other character that is not theirs before they
  // check whether they stand at the end of the data; and zeros after it, so that a word can
  // be loaded at any position up to the sentinel. refill() writes all eight.
  char buffer_[buffer_size + 8];
};

}  // namespace console
