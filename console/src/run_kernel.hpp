#pragma once

// The kernels that read runs of whole numbers in data already buffered, 64 bytes at a time,
// one for each instruction set (run_avx2.cpp, run_sse41.cpp, run_neon.cpp), and the table
// they are chosen from by what the CPU has (run_kernels.cpp).
//
// The contract of every kernel:
// - It reads the data in blocks of `block` bytes, each with `look_ahead` bytes behind it,
//   and takes a block only where all of those lie before `end`: it never reads at or past
//   `end`. The scalar reads where a number stands read no further either.
// - scan_values writes values only into `values[0]` to `values[capacity - 1]`: whatever it
//   converts in rounds of several at a time lands in room of its own first.
// - It stops before anything it does not take itself, for the exact read to take that: it
//   returns where it stopped, always right after a whole number or a sign, never inside one.
// - It gives exactly what one exact read after the other gives on the same data: the same
//   values (or total), and the same characters taken.

#include <cstddef>
#include <cstdint>

namespace console::detail {

inline constexpr std::size_t block = 64;
inline constexpr std::size_t look_ahead = 16;

// What a kernel's classifier finds in a block, one bit a byte, the first byte lowest.
struct Masks {
  std::uint64_t digits;
  std::uint64_t zeros;   // the digits that are '0'
  std::uint64_t spaces;  // white space
  std::uint64_t pluses;  // the bytes that are '+'
  bool plain;            // nothing but digits and white space: `pluses` is 0
  // For a total only: the digits that have nine or more digits behind them in their run, and
  // the digits among the look-ahead bytes.
  std::uint64_t long_digits;
  std::uint64_t ahead;
};

// What scan_values read: the numbers stored, up to right after the first at or below `stop`.
struct RunScan {
  std::size_t count;      // numbers stored
  const char* taken_end;  // just after the last number taken
  bool stopped;           // the last number stored was at or below the stop
};
using ValuesScanner = RunScan (*)(const char* p, const char* end, std::int32_t* values,
                                  std::size_t capacity, std::int32_t stop);

// What scan_total read: the total of the positive numbers it took, none of them the last of
// the run; everything from the number that is not positive on is the exact read's.
struct TotalScan {
  std::uint64_t total;
  const char* taken_end;
};
using TotalScanner = TotalScan (*)(const char* p, const char* end);

struct RunKernel {
  const char* name;
  bool (*supported)();
  ValuesScanner scan_values;  // null for the exact read one number at a time
  TotalScanner scan_total;
};

// The kernel of each instruction set, in its own file, where the build is for a CPU that may
// have that instruction set.
extern const RunKernel avx2_kernel;
extern const RunKernel sse41_kernel;
extern const RunKernel neon_kernel;

// The kernels this build has, best first; the last, "exact", has no scans: one exact read
// after the other, on every CPU.
std::size_t run_kernels(const RunKernel** kernels);

// The kernel that the reads use: the best that this CPU supports, unless a test or a benchmark
// has chosen another by name (false where this CPU cannot run that one).
const RunKernel& run_kernel();
bool choose_run_kernel(const char* name);

}  // namespace console::detail
