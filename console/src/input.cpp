#include "console/input.hpp"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "console/output.hpp"
#include "whole_grammar.hpp"

// The reads scan the buffer themselves instead of calling scanf: scanf takes characters that
// it then cannot use (all of "1e+" for a "1"), and its behaviour on overflow is undefined.

namespace console {
namespace {

constexpr bool is_decimal(int c) {
  return c >= '0' && c <= '9';
}
// White space as the C library's isspace() sees it in the "C" locale.
constexpr bool is_space(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr std::uint64_t powers_of_ten_64[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};

}  // namespace

Input::Input(Source& source, Output* tied) noexcept
    : source_(source), tied_(tied), pos_(buffer_), end_(buffer_) {
  std::memset(end_, 0, 8);
}

bool Input::refill() {
  if (ended_) return false;
  // Keep what is still unread (a few characters of look-ahead at most) at the front.
  const auto kept = static_cast<std::size_t>(end_ - pos_);
  taken_before_ += static_cast<std::uint64_t>(pos_ - buffer_);
  std::memmove(buffer_, pos_, kept);
  pos_ = buffer_;
  end_ = buffer_ + kept;
  if (tied_ != nullptr) tied_->flush();
  const std::size_t got = source_.read(end_, buffer_size - kept);
  if (got == 0) {
    // Read as the end of the input, so that the read in progress ends; a restart then
    // starts it again (read_whole_hidden).
    ended_ = true;
    restarted_ = source_.entry_restarted();
  }
  end_ += got;
  std::memset(end_, 0, 8);
  return got != 0;
}

void Input::skip_ahead(std::uint64_t count) noexcept {
  taken_before_ += static_cast<std::uint64_t>(pos_ - buffer_) + count;
  pos_ = buffer_;
  end_ = buffer_;
  ended_ = false;
  std::memset(end_, 0, 8);
}

int Input::peek(std::size_t ahead) {
  if (static_cast<std::size_t>(end_ - pos_) > ahead) {
    return static_cast<unsigned char>(pos_[ahead]);
  }
  return peek_slow(ahead);
}

int Input::peek_slow(std::size_t ahead) {
  while (static_cast<std::size_t>(end_ - pos_) <= ahead) {
    if (!refill()) return -1;
  }
  return static_cast<unsigned char>(pos_[ahead]);
}

// Takes the white space before a number; false where the input ends first.
bool Input::skip_space() {
  for (;;) {
    char* p = pos_;
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    pos_ = p;
    if (p != end_) return true;
    if (!refill()) return false;
  }
}

ReadResult<std::int32_t> Input::read_whole_hidden(std::string_view prompt) {
  source_.hide_typing(true);
  ReadResult<std::int32_t> result;
  for (;;) {
    result = read_whole();
    if (!restarted_) break;
    restarted_ = false;
    ended_ = false;
    pos_ = end_;
    if (tied_ != nullptr) {
      tied_->prompt("\n");
      tied_->prompt(prompt);
    }
  }
  source_.hide_typing(false);
  return result;
}

ReadResult<std::int32_t> Input::read_whole_slow() {
  if (!skip_space()) return {0, ReadStatus::end_of_input};

  // Nothing is taken until it is sure that a number starts here, and how.
  detail::WholeStart start;
  while ((start = detail::whole_start(pos_, end_, ended_)).open) refill();
  if (start.base == 0) return {0, ReadStatus::no_number};
  skip(start.length);
  std::uint64_t magnitude = 0;
  for (;;) {
    pos_ = const_cast<char*>(detail::whole_digits(pos_, end_, start.base, magnitude));
    if (pos_ != end_ || !refill()) break;
  }
  return detail::whole_result(start.negative, magnitude);
}

namespace {

// Enough significant digits to round to single precision exactly. A value halfway between two
// floats has at most 113 significant decimal digits (the longest, near 2^-150, is an odd
// 25-bit number times 5^150). Keeping the first 128 digits and marking any further non-zero
// digit by one more digit 1 moves the value by less than one unit of the 128th digit, and
// such a move never crosses a halfway point, so the rounding stays the same.
constexpr std::size_t kept_digits = 128;
// The exponent handed to from_chars is clamped to this size: the kept digits times 10 to that
// power are far outside the range of a float, so the clamping changes no result.
constexpr std::int64_t exponent_limit = 100000;
// A typed exponent saturates here. Its sum with the digits' own exponent, whose size is at
// most the count of digits read, cannot overflow, and it differs from the true sum only for
// a number of more than 10^17 digits.
constexpr std::int64_t typed_exponent_limit = 100000000000000000;

constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The digits of a real number, without leading zeros: value = digits * 10^exponent, plus a
// little more when `more` says that non-zero digits were dropped beyond the kept ones.
struct Decimal {
  char digits[kept_digits];
  std::size_t count = 0;
  std::uint64_t first_digits = 0;  // the value of the first 19 digits at most
  std::int64_t exponent = 0;
  bool more = false;
};

// The one-operation path below needs IEEE 754 single and double precision and double
// arithmetic without excess precision (FLT_EVAL_METHOD 0: not so on x87 without SSE2).
// Where these do not hold it is left out, and every number takes the general path.
constexpr bool exact_double_arithmetic = std::numeric_limits<float>::is_iec559 &&
                                         std::numeric_limits<double>::is_iec559 &&
                                         FLT_EVAL_METHOD == 0;

// Whether the current rounding mode rounds to nearest, which the one-operation path needs as
// well: 1 + FLT_MIN rounds down to 1, and 1 - FLT_MIN up to 1, only then. The volatile load
// keeps the compiler from folding it at compile time in the default mode.
bool rounds_to_nearest() {
  static volatile float tiny = FLT_MIN;
  const float t = tiny;
  return t + 1.0f == 1.0f - t;
}

// Up to 2^53 and 22 powers of ten, both operands are exact doubles, so one multiplication or
// division gives the value correctly rounded to double. Rounding that to float gives the
// value correctly rounded to float, unless the double lies exactly halfway between two
// floats (its low 29 bits a 1 and zeros): every such halfway point is a double, and
// rounding to the nearest double never carries a value across one. The results lie
// between 1e-22 and 1e38, inside the normal floats. False where this does not apply.
bool exact_float(std::uint64_t digits, std::int64_t exponent, float& result) {
  if constexpr (!exact_double_arithmetic) return false;
  if (digits >= (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  if (!rounds_to_nearest()) return false;
  const auto whole = static_cast<double>(digits);
  const double value =
      exponent < 0 ? whole / powers_of_ten[-exponent] : whole * powers_of_ten[exponent];
  if ((std::bit_cast<std::uint64_t>(value) & 0x1FFFFFFF) == 0x10000000) return false;
  result = static_cast<float>(value);
  return true;
}

// std::from_chars converts the digits correctly rounded at any length, without the C runtime
// (whose strtof misrounds some subnormal ties on Windows) and without a locale. It is given
// only the digits that the project's own grammar has taken, as "DIGITSeEXPONENT".
float to_float(const Decimal& d) {
  if (d.count == 0) return 0.0f;
  float result;
  if (!d.more && d.count <= 15 && exact_float(d.first_digits, d.exponent, result)) return result;
  char text[kept_digits + 32];
  std::memcpy(text, d.digits, d.count);
  std::size_t length = d.count;
  std::int64_t exponent = d.exponent;
  if (d.more) {
    text[length++] = '1';
    --exponent;
  }
  text[length++] = 'e';
  const auto [end, error] = std::to_chars(text + length, text + sizeof text, exponent);
  static_cast<void>(error);  // the exponent is clamped, so it always fits
  // libstdc++'s from_chars rounds some values by the current rounding mode (its fast path
  // is float arithmetic), so it runs in the mode it is correct in, and the caller's mode
  // comes back after.
  const int mode = rounds_to_nearest() ? FE_TONEAREST : std::fegetround();
  if (mode != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const auto [stop, range] = std::from_chars(text, end, result, std::chars_format::scientific);
  if (mode != FE_TONEAREST) std::fesetround(mode);
  static_cast<void>(stop);
  if (range == std::errc::result_out_of_range) {
    // Left unset there: the value is beyond the floats' range on the side its size says.
    // The value lies below 10^(count + exponent).
    return static_cast<std::int64_t>(d.count) + d.exponent > 0
               ? std::numeric_limits<float>::infinity()
               : 0.0f;
  }
  return result;
}

}  // namespace

ReadResult<float> Input::read_real() {
  // The common case first: white space, a sign or none, up to seven digits, and a point with
  // up to seven more or none, followed by neither an exponent nor the end of the data. As in
  // read_whole(), the sentinel stops each scan at the end of the data at the latest.
  {
    char* p = pos_;
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    std::uint64_t whole;
    std::uint64_t fraction = 0;
    const unsigned whole_digits = detail::leading_digits(p, whole);
    if (whole_digits != 0 && whole_digits < 8) {
      char* end = p + whole_digits;
      unsigned fraction_digits = 0;
      if (*end == '.') {
        fraction_digits = detail::leading_digits(end + 1, fraction);
        end += 1 + fraction_digits;
      }
      float value;
      if (fraction_digits < 8 && end != end_ && (*end | 0x20) != 'e' &&
          exact_float(whole * powers_of_ten_64[fraction_digits] + fraction,
                      -static_cast<std::int64_t>(fraction_digits), value)) {
        pos_ = end;
        return {negative ? -value : value, ReadStatus::ok};
      }
    }
  }

  if (!skip_space()) return {0.0f, ReadStatus::end_of_input};

  std::size_t prefix = 0;
  const int sign = peek(0);
  if (sign == '+' || sign == '-') prefix = 1;
  const int first = peek(prefix);
  if (!is_decimal(first) && !(first == '.' && is_decimal(peek(prefix + 1)))) {
    return {0.0f, ReadStatus::no_number};
  }
  skip(prefix);

  Decimal d;
  // Takes a run of digits into d; `scale` is added to the exponent for each digit kept (the
  // fraction's digits), and 1 - scale for each one dropped (the whole part's digits).
  auto take_digits = [&](std::int64_t scale) {
    for (;;) {
      const char* p = pos_;
      while (is_decimal(*p)) {
        if (d.count == 0 && *p == '0') {
          d.exponent += scale;
        } else if (d.count < kept_digits) {
          if (d.count < 19) d.first_digits = d.first_digits * 10 + static_cast<unsigned>(*p - '0');
          d.digits[d.count++] = *p;
          d.exponent += scale;
        } else {
          d.more = d.more || *p != '0';
          d.exponent += 1 + scale;
        }
        ++p;
      }
      pos_ = const_cast<char*>(p);
      if (pos_ != end_ || !refill()) return;
    }
  };
  take_digits(0);
  if (peek(0) == '.') {
    skip(1);
    take_digits(-1);
  }

  // An exponent counts only with a digit in it; otherwise "e" and its sign stay unread.
  const int e = peek(0);
  if (e == 'e' || e == 'E') {
    std::size_t ahead = 1;
    const int exponent_sign = peek(1);
    if (exponent_sign == '+' || exponent_sign == '-') ahead = 2;
    if (is_decimal(peek(ahead))) {
      skip(ahead);
      std::int64_t exponent = 0;
      for (;;) {
        const char* p = pos_;
        while (is_decimal(*p)) {
          exponent = exponent * 10 + (*p - '0');
          if (exponent > typed_exponent_limit) exponent = typed_exponent_limit;
          ++p;
        }
        pos_ = const_cast<char*>(p);
        if (pos_ != end_ || !refill()) break;
      }
      d.exponent += exponent_sign == '-' ? -exponent : exponent;
    }
  }
  if (d.exponent < -exponent_limit) d.exponent = -exponent_limit;
  if (d.exponent > exponent_limit) d.exponent = exponent_limit;

  const float magnitude = to_float(d);
  return {sign == '-' ? -magnitude : magnitude, ReadStatus::ok};
}

}  // namespace console
