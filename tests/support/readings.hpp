#pragma once

#include <cstddef>
#include <cstdint>

#include "console/input.hpp"

namespace test {

// What a caller that totals the positive numbers of a run sees: the total, how the run ended
// (ok: at a number that is not positive) and how far the input was taken.
struct Totalled {
  std::uint64_t total = 0;
  console::ReadStatus end = console::ReadStatus::ok;
  std::uint64_t consumed = 0;

  friend bool operator==(const Totalled&, const Totalled&) = default;
};

// The oracle: one exact read after the other, up to the first number that is not positive.
inline Totalled total_one_by_one(console::Source& source) {
  console::Input in(source);
  Totalled t;
  for (;;) {
    const auto x = in.read_whole();
    if (!x) {
      t.end = x.status;
      break;
    }
    if (x.value <= 0) break;
    t.total += static_cast<std::uint64_t>(x.value);
  }
  t.consumed = in.consumed();
  return t;
}

// The same with read_positive_total(), as tallyo totals.
inline Totalled total_in_runs(console::Source& source) {
  console::Input in(source);
  Totalled t;
  for (;;) {
    const auto run = in.read_positive_total();
    t.total += run.total;
    if (run.stopped) break;
    if (run.status != console::ReadStatus::ok) {
      t.end = run.status;
      break;
    }
  }
  t.consumed = in.consumed();
  return t;
}

}  // namespace test
