#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
