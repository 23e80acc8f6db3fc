#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/input.hpp"
#include "console/output.hpp"

namespace test {

// A text as a test name can show it: quoted, bytes outside printable ASCII escaped, long
// texts cut short.
inline std::string visible(std::string_view text) {
  std::string shown = "\"";
  for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      shown += static_cast<char>(c);
    } else {
      constexpr char hex[] = "0123456789abcdef";
      shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
    }
  }
  if (text.size() > 40) shown += "...";
  return shown + '"';
}

// Where a table case stands in its input: as the first read, whose buffer is still empty, so
// that it goes the long way; or after a primer number "7" read from the same buffer, so that
// it lies in data already buffered, where the inline fast paths take it. Each also with a
// blank behind it, so that a number does not end at the end of the data.
struct Placement {
  std::string_view name;
  std::string_view before;
  std::string_view after;
};
inline constexpr Placement placements[] = {{"first read", "", ""},
                                           {"first read, blank after", "", " "},
                                           {"after a primer", "7 ", ""},
                                           {"after a primer, blank after", "7 ", " "}};

// How a source's reads behave: as those of a terminal or a pipe, which may wait for more to
// come, or as those of a regular file, which never wait (and which the input may read ahead).
enum class Reads { may_wait, never_wait };

// Gives a text at most `chunk` bytes per read, so that every buffer edge can be placed
// anywhere in it.
class ChunkSource final : public console::Source {
 public:
  explicit ChunkSource(std::string_view text, std::size_t chunk = SIZE_MAX,
                       Reads reads = Reads::may_wait)
      : text_(text), chunk_(std::max<std::size_t>(chunk, 1)), reads_(reads) {}

  std::size_t read(char* buffer, std::size_t size) override {
    ++reads;
    least_offer = std::min(least_offer, size);
    const std::size_t n = text_.substr(pos_).copy(buffer, std::min(size, chunk_));
    pos_ += n;
    return n;
  }
  bool reads_wait() override { return reads_ == Reads::may_wait; }

  int reads = 0;
  std::size_t least_offer = SIZE_MAX;  // the least room a read was given

 private:
  std::string_view text_;
  std::size_t chunk_;
  Reads reads_;
  std::size_t pos_ = 0;
};

// Gives a text in pieces of random sizes from 1 to `largest` bytes, the same for the same seed.
class RandomChunkSource final : public console::Source {
 public:
  RandomChunkSource(std::string_view text, std::size_t largest, std::uint_fast32_t seed,
                    Reads reads = Reads::may_wait)
      : text_(text), sizes_(1, std::max<std::size_t>(largest, 1)), random_(seed), reads_(reads) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = text_.substr(pos_).copy(buffer, std::min(size, sizes_(random_)));
    pos_ += n;
    return n;
  }
  bool reads_wait() override { return reads_ == Reads::may_wait; }

 private:
  std::string_view text_;
  std::uniform_int_distribution<std::size_t> sizes_;
  std::mt19937 random_;
  Reads reads_;
  std::size_t pos_ = 0;
};

// Gives one chunk per read, as a terminal gives one line per read, and counts the reads that
// come after the last chunk.
class ScriptSource final : public console::Source {
 public:
  explicit ScriptSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    ++reads;
    if (next_ == chunks_.size()) {
      ++reads_past_end;
      return 0;
    }
    const std::string& chunk = chunks_[next_++];
    return chunk.copy(buffer, size);
  }

  int reads = 0;
  int reads_past_end = 0;

 private:
  std::vector<std::string> chunks_;
  std::size_t next_ = 0;
};

class StringSink final : public console::Sink {
 public:
  bool write(const char* data, std::size_t size) override {
    if (fail_after_ < size) {
      fail_after_ = 0;
      return false;
    }
    fail_after_ -= size;
    text.append(data, size);
    ++writes;
    return true;
  }

  // The sink fails at the first write that would take it past `bytes`.
  void fail_after(std::size_t bytes) { fail_after_ = bytes; }

  std::string text;
  int writes = 0;

 private:
  std::size_t fail_after_ = SIZE_MAX;
};

}  // namespace test
