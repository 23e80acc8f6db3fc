#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/input.hpp"

namespace test {

// What a caller that totals numbers sees: every number taken, in order, how the reading
// ended, and how far the input was taken.
struct Reading {
  std::vector<std::int32_t> numbers;
  console::ReadStatus end = console::ReadStatus::ok;  // ok: stopped at a number at or below
  std::uint64_t consumed = 0;
  bool ended_early = false;  // a run ended short of a full buffer without a reason
  bool overflowed = false;   // a run wrote past the room it was given

  friend bool operator==(const Reading&, const Reading&) = default;
};

// The oracle: one exact read after the other, up to the first number at or below `stop`.
inline Reading read_one_by_one(console::Source& source, std::int32_t stop) {
  console::Input in(source);
  Reading r;
  for (;;) {
    const auto x = in.read_whole();
    if (!x) {
      r.end = x.status;
      break;
    }
    r.numbers.push_back(x.value);
    if (x.value <= stop) break;
  }
  r.consumed = in.consumed();
  return r;
}

// Guard values behind the room that a run is given: a write past it shows in every build.
inline constexpr std::int32_t guard_value = 0x5A5A5A5A;

// Runs of numbers, each call given room for `capacity` values. With `guards`, that many guard
// values follow the room and are checked after every call; with none, the room is allocated
// at exactly its size, so that AddressSanitizer sees a write past it.
inline Reading read_in_runs(console::Source& source, std::int32_t stop, std::size_t capacity,
                            std::size_t guards = 16) {
  console::Input in(source);
  Reading r;
  std::vector<std::int32_t> values(capacity + guards, guard_value);
  for (;;) {
    const auto run = in.read_whole_run(values.data(), capacity, stop);
    for (std::size_t i = capacity; i < values.size(); ++i) {
      if (values[i] != guard_value) r.overflowed = true;
    }
    if (run.count > capacity || r.overflowed) {
      r.ended_early = true;
      break;
    }
    r.numbers.insert(r.numbers.end(), values.begin(),
                     values.begin() + static_cast<std::ptrdiff_t>(run.count));
    if (run.stopped) break;
    if (run.status != console::ReadStatus::ok) {
      r.end = run.status;
      break;
    }
    // A run ends short of a full buffer only at a stop or at a read that found no number.
    if (run.count != capacity) r.ended_early = true;
  }
  r.consumed = in.consumed();
  return r;
}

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
