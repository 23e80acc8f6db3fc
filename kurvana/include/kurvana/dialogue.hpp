#pragma once

#include "console/input.hpp"
#include "console/output.hpp"

namespace kurvana {

// Asks for x and writes y: -1 below -1, -(x * x) up to 0, x * x up to 1, and 1 from 1 on.
void dialogue(console::Input& in, console::Output& out);

}  // namespace kurvana
