#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/input.hpp"
#include "console/output.hpp"
#include "support/memory_streams.hpp"

// The first byte of a fuzz input sets how many bytes each read of the source gives, so that
// buffer edges fall everywhere; the rest is the text.
struct FuzzInput {
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : text(size == 0 ? std::string_view{}
                       : std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)),
        source(text, size == 0 || data[0] >= 32 ? SIZE_MAX : std::size_t{data[0]} + 1) {}

  std::string_view text;
  test::ChunkSource source;
};

// Runs a program's dialogue on the fuzz input, as its main does but for the pause, and gives
// back all that it wrote.
template <class Dialogue>
std::string run_dialogue(FuzzInput& input, Dialogue dialogue) {
  test::StringSink sink;
  {
    console::Output out(sink);
    console::Input in(input.source, &out);
    dialogue(in, out);
  }
  return sink.text;
}
