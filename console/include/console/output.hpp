#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace console {

// An unsigned whole number of two 64-bit words, for a total that no run can overflow: with
// numbers below 2^32, a run would need 2^96 of them. It is the same on every target, whether
// or not the compiler has a 128-bit type (no 32-bit target has one). Past 2^128 it wraps.
class Total {
 public:
  constexpr Total() = default;
  constexpr Total(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  constexpr void add(std::uint64_t value) {
    low_ += value;
    high_ += low_ < value ? 1 : 0;  // the carry out of the low word
  }
  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

  friend constexpr bool operator==(const Total&, const Total&) = default;

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

// Where an Output's bytes go. write() takes all `size` bytes, or returns false when the
// output has failed for good; nothing is written after that.
class Sink {
 public:
  virtual bool write(const char* data, std::size_t size) = 0;

 protected:
  Sink() = default;
  Sink(const Sink&) = default;
  Sink& operator=(const Sink&) = default;
  ~Sink() = default;
};

namespace detail {

// A Total is printed by "%i" as a whole number is.
enum class ArgKind : unsigned char { whole, total, real };

template <class T>
constexpr bool is_whole_v = std::is_integral_v<T>&& std::is_signed_v<T> &&
                            !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

template <class T>
consteval ArgKind kind_of() {
  static_assert(is_whole_v<T> || std::is_same_v<T, Total> || std::is_same_v<T, double>,
                "%i prints a signed whole number or a Total, %f a double");
  if (std::is_same_v<T, double>) return ArgKind::real;
  return std::is_same_v<T, Total> ? ArgKind::total : ArgKind::whole;
}

struct FormatArg {
  ArgKind kind;
  std::int64_t whole;
  Total total;
  double real;
};

template <class T>
constexpr FormatArg make_arg(T value) {
  if constexpr (std::is_same_v<T, double>) {
    return {ArgKind::real, 0, {}, value};
  } else if constexpr (std::is_same_v<T, Total>) {
    return {ArgKind::total, 0, value, 0.0};
  } else {
    return {ArgKind::whole, value, {}, 0.0};
  }
}

// Not constexpr: reaching it while a format text is checked stops the compilation there.
void invalid_format_text(const char* why);

}  // namespace detail

// A format text whose placeholders are checked against the arguments when it is compiled:
// "%i" takes a signed whole number, "%f" a double; no other use of % is allowed.
template <class... Args>
class FormatString {
 public:
  template <std::size_t N>
  consteval FormatString(const char (&text)[N]) : text_(text, N - 1) {
    constexpr detail::ArgKind kinds[] = {detail::kind_of<Args>()..., detail::ArgKind::whole};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] != '%') continue;
      if (++i == text_.size()) detail::invalid_format_text("a lone % at the end");
      detail::ArgKind kind = detail::ArgKind::whole;
      if (text_[i] == 'f') {
        kind = detail::ArgKind::real;
      } else if (text_[i] != 'i') {
        detail::invalid_format_text("only %i and %f are placeholders");
      }
      if (next == sizeof...(Args)) detail::invalid_format_text("more placeholders than values");
      const detail::ArgKind given =
          kinds[next] == detail::ArgKind::total ? detail::ArgKind::whole : kinds[next];
      if (given != kind) detail::invalid_format_text("a value of the wrong kind");
      ++next;
    }
    if (next != sizeof...(Args)) detail::invalid_format_text("more values than placeholders");
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// Buffered console output. Nothing reaches the sink until flush(), a full buffer, or the end
// of the Output; a failed sink makes every later write a no-op.
class Output {
 public:
  static constexpr std::size_t buffer_size = 4096;

  explicit Output(Sink& sink) noexcept : sink_(sink) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  // The text exactly as it stands.
  void prompt(std::string_view text) { put(text.data(), text.size()); }
  // The text and one line end.
  void line(std::string_view text) {
    put(text.data(), text.size());
    put("\n", 1);
  }
  // The text with each placeholder replaced by the next value: "%i" in decimal digits with a
  // minus sign when negative (a Total the same way, never negative), "%f" in fixed notation with
  // six decimals, as printf does.
  template <class... Args>
  void format(FormatString<std::type_identity_t<Args>...> text, Args... values) {
    const detail::FormatArg args[] = {detail::make_arg(values)..., detail::FormatArg{}};
    format_args(text.text(), args);
  }

  void flush();

 private:
  void put(const char* data, std::size_t size);
  void format_args(std::string_view text, const detail::FormatArg* args);

  Sink& sink_;
  std::size_t used_ = 0;
  bool failed_ = false;
  char buffer_[buffer_size];
};

}  // namespace console
