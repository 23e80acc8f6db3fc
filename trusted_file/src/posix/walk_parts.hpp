#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

#include "trusted_file/trusted_file.hpp"

namespace trusted_file {

// The rest of a path that the walk has still to go, a name at a time; the text of a link met
// on the way is put in front of what is left.
class PathRest {
 public:
  static constexpr std::size_t capacity = 2 * PATH_MAX;

  // `path` (of `length` bytes) behind `prefix` and a slash, or alone where `prefix` is empty;
  // false where they do not fit.
  bool assign(const char* prefix, std::size_t prefix_length, const char* path, std::size_t length) {
    const std::size_t slash = prefix_length != 0 ? 1 : 0;
    if (prefix_length + slash + length >= capacity) return false;
    std::memcpy(text_, prefix, prefix_length);
    if (slash != 0) text_[prefix_length] = '/';
    std::memcpy(text_ + prefix_length + slash, path, length);
    text_[prefix_length + slash + length] = '\0';
    start_ = 0;
    slash_behind_ = false;
    return true;
  }

  // Takes the next name; null where only slashes are left. The name stays valid until the
  // next call of put_in_front or assign.
  const char* next() {
    char* p = text_ + start_;
    while (*p == '/') ++p;
    char* name = p;
    while (*p != '/' && *p != '\0') ++p;
    slash_behind_ = *p == '/';
    *p = '\0';
    if (slash_behind_) {
      ++p;
      while (*p == '/') ++p;
    }
    start_ = static_cast<std::size_t>(p - text_);
    return *name == '\0' ? nullptr : name;
  }
  // Whether a slash followed the name last taken.
  bool slash_behind() const { return slash_behind_; }
  // Whether nothing but slashes followed the name last taken.
  bool at_end() const { return text_[start_] == '\0'; }
  // What is left, after the name last taken.
  const char* left() const { return text_ + start_; }

  // Puts `length` bytes of a link's text in front of what is left, with a slash between; a
  // slash behind the link's name stays behind its text. False where it does not fit.
  bool put_in_front(const char* text, std::size_t length) {
    const std::size_t rest = std::strlen(text_ + start_);
    if (length + 1 + rest >= capacity) return false;
    std::memmove(text_ + length + 1, text_ + start_, rest + 1);
    std::memcpy(text_, text, length);
    text_[length] = rest == 0 && !slash_behind_ ? '\0' : '/';
    start_ = 0;
    return true;
  }

 private:
  char text_[capacity];
  std::size_t start_ = 0;
  bool slash_behind_ = false;
};

// The folder that the walk stands in, named as the walk found it, for a refusal: from the
// root by the names entered, or from the current folder, whose path the walk does not know,
// by ".." and the names below. A folder reached through a link in /proc is named by the link,
// and ".." goes up from that name, never into it.
class ShownFolder {
 public:
  static constexpr std::size_t capacity = sizeof FileRead::folder;

  void start_at_root() { start("/"); }
  void start_at_current() { start("."); }

  // Into the folder `name` (never ".."); false where the name would not fit.
  bool enter(const char* name) {
    const std::size_t length = std::strlen(name);
    const std::size_t slash = std::strcmp(text_, "/") != 0 ? 1 : 0;
    if (length_ + slash + length >= capacity) return false;
    if (slash != 0) text_[length_++] = '/';
    std::memcpy(text_ + length_, name, length + 1);
    length_ += length;
    return true;
  }

  // Up by "..": one name fewer where the walk named the folder by them; else ".." behind
  // (up from the current folder, or from a link's name). False where that would not fit.
  bool up() {
    if (std::strcmp(text_, ".") == 0) {
      start("..");
      return true;
    }
    if (length_ <= floor_ || ends_in_dot_dot()) return enter("..");
    while (length_ > 1 && text_[length_ - 1] != '/') --length_;
    if (length_ > 1) --length_;
    text_[length_] = '\0';
    return true;
  }

  // What is shown now names a folder reached through a link in /proc.
  void seal() { floor_ = length_; }

  // The folder `ups` levels above (at least one) into `out`, of `capacity` bytes: "..",
  // "../.." up from the current folder, else this folder with "/.." as often behind it.
  // False where that would not fit.
  bool above(std::size_t ups, char* out) const {
    const bool current = std::strcmp(text_, ".") == 0;
    const std::size_t base = current ? 0 : length_ + 1;
    if (ups == 0 || base > capacity || ups > capacity || base + 3 * ups > capacity) return false;
    char* p = out;
    if (!current) {
      std::memcpy(p, text_, length_);
      p += length_;
      *p++ = '/';
    }
    for (std::size_t i = 0; i < ups; ++i, p += 3) std::memcpy(p, "../", 3);
    p[-1] = '\0';
    return true;
  }

  const char* text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  void start(const char* name) {
    length_ = std::strlen(name);
    std::memcpy(text_, name, length_ + 1);
    floor_ = 0;
  }
  // Whether the last name shown is "..".
  bool ends_in_dot_dot() const {
    return length_ >= 2 && std::memcmp(text_ + length_ - 2, "..", 2) == 0 &&
           (length_ == 2 || text_[length_ - 3] == '/');
  }

  char text_[capacity] = "/";
  std::size_t length_ = 1;
  // The length of the start of `text_` that a link in /proc named.
  std::size_t floor_ = 0;
};

}  // namespace trusted_file
