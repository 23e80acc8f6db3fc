#pragma once

#include "console/input.hpp"
#include "console/output.hpp"
#include "kassiro/setting.hpp"

namespace kassiro {

// One visit to the cash machine: greeting, password, menu, the selected option, goodbye.
void dialogue(console::Input& in, console::Output& out, const Setting& setting);

}  // namespace kassiro
