#pragma once

#include "console/input.hpp"
#include "console/output.hpp"

namespace tallyo {

// Reads whole numbers until one that is zero or negative, then writes the total of the
// positive ones.
void dialogue(console::Input& in, console::Output& out);

}  // namespace tallyo
