#pragma once

#include "console/console.hpp"

namespace console::detail {

// How long the bytes of one key may take to arrive after its first: a terminal sends them at
// once, a slow line a little apart.
inline constexpr int rest_of_a_key_ms = 50;

// closing_pause(), with the time that the rest of a key may take.
void closing_pause(Console& console, int rest_of_key_ms);

}  // namespace console::detail
