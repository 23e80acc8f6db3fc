// A run in a file is read by one thread here (StandardInput gives no file access).
#include "console/input.hpp"

namespace console {

Total Input::read_positive_total_in_parts() {
  return {};
}

}  // namespace console
