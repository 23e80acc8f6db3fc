#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace console {

// A signed 128-bit whole number, for totals that no run can overflow.
__extension__ typedef __int128 int128;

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

enum class ArgKind : unsigned char { whole, real };

template <class T>
constexpr bool is_whole_v = std::is_same_v<T, int128> ||
                            (std::is_integral_v<T> && std::is_signed_v<T> &&
                             !std::is_same_v<T, bool> && !std::is_same_v<T, char>);

template <class T>
consteval ArgKind kind_of() {
  static_assert(is_whole_v<T> || std::is_same_v<T, double>,
                "%i prints a signed whole number, %f a double");
  return is_whole_v<T> ? ArgKind::whole : ArgKind::real;
}

struct FormatArg {
  ArgKind kind;
  int128 whole;
  double real;
};

template <class T>
constexpr FormatArg make_arg(T value) {
  if constexpr (std::is_same_v<T, double>) {
    return {ArgKind::real, 0, value};
  } else {
    return {ArgKind::whole, value, 0.0};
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
      if (kinds[next] != kind) detail::invalid_format_text("a value of the wrong kind");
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
  // minus sign when negative, "%f" in fixed notation with six decimals, as printf does.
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
