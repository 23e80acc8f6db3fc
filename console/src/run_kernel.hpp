#pragma once

// The kernels that total runs of whole numbers in data already buffered, 64 bytes at a time.
// The algorithm is written once (run_total.inc) over a thin layer of primitives that each
// instruction set gives in a file of its own (run_avx512.cpp, run_avx2.cpp, run_sse41.cpp,
// run_neon.cpp); the table in run_kernels.cpp picks one by what the CPU has.
//
// The contract of every kernel:
// - It reads the data in blocks of `block` bytes, each with `look_ahead` bytes behind it,
//   and takes a block only where all of those lie before `end`: it never reads at or past
//   `end`, and it writes nothing but its own locals.
// - It stops before anything it does not take itself, for the exact read to take that: it
//   returns where it stopped, always right after a whole number or a plus sign, never inside
//   a number.
// - It gives exactly what one exact read after the other gives on the same data: the same
//   total, and the same characters taken.
// - Where the caller has more data to give behind `end` (`more`), it may also stop where fewer
//   than `chunk_room` bytes are left, at the start of a block that no number crosses into:
//   the caller then reads more in behind them, so that the last bytes of its buffer, too, are
//   read at once (see run_total.inc) and not block by block.

#include <cstddef>
#include <cstdint>

// Which kernels this build has: decided here alone, by what the compiler targets and can
// compile. Each kernel's file is always compiled, and empty where its kernel is not built.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CONSOLE_RUN_X86 1
#else
#define CONSOLE_RUN_X86 0
#endif
// The start and the end of an x86 kernel's target region: everything between is compiled for
// the instruction sets named ("avx2,bmi"), and called only where the CPU has them.
#define CONSOLE_RUN_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define CONSOLE_RUN_TARGET_BEGIN(isa) \
  CONSOLE_RUN_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define CONSOLE_RUN_TARGET_END CONSOLE_RUN_PRAGMA(clang attribute pop)
#else
#define CONSOLE_RUN_TARGET_BEGIN(isa) \
  CONSOLE_RUN_PRAGMA(GCC push_options) CONSOLE_RUN_PRAGMA(GCC target(isa))
#define CONSOLE_RUN_TARGET_END CONSOLE_RUN_PRAGMA(GCC pop_options)
#endif
// The kernels read eight bytes as one little-endian word (run_total.inc): a big-endian target
// (aarch64_be) builds none, and x86-64 is little-endian always.
#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CONSOLE_RUN_NEON 1
#else
#define CONSOLE_RUN_NEON 0
#endif

namespace console::detail {

inline constexpr std::size_t block = 64;
inline constexpr std::size_t look_ahead = 16;
// What a chunk of 64 blocks read at once needs: its blocks and the last one's look-ahead.
inline constexpr std::size_t chunk_room = 64 * block + block + look_ahead;

// 16 bytes for a byte shuffle to look up.
using Table = std::uint8_t[16];

// White space (' ', '\t' to '\r') by each byte's low four bits: a byte below 0x80 is white
// space where the entry of its low four bits is the byte itself. So a shuffle and a compare
// test it, where a range and an equality take five steps.
inline constexpr Table blanks_by_low_nibble = {' ', 0,    0,    0,    0,    0,    0, 0,
                                               0,   '\t', '\n', '\v', '\f', '\r', 0, 0};

// pext's work without it, for a layer whose instruction set has none: the low four (three)
// bits of each byte of `x`, the top byte's highest, joined in three rounds of shifts.
inline std::uint32_t join_nibbles(std::uint64_t x) {
  x &= 0x0F0F0F0F0F0F0F0F;
  x = (x | x >> 4) & 0x00FF00FF00FF00FF;
  x = (x | x >> 8) & 0x0000FFFF0000FFFF;
  return static_cast<std::uint32_t>(x | x >> 16);
}

inline std::uint32_t join_octal(std::uint64_t x) {
  x &= 0x0707070707070707;
  x = (x | x >> 5) & 0x003F003F003F003F;
  x = (x | x >> 10) & 0x00000FFF00000FFF;
  return static_cast<std::uint32_t>((x | x >> 20) & 0xFFFFFF);
}

// What a scan read: the total of the positive numbers it took, none of them the last of the
// run; everything from the number that is not positive on is the exact read's.
struct TotalScan {
  std::uint64_t total;
  const char* taken_end;
  // How many chunks of 64 blocks it read at once (see run_total.inc): as plain, and as mixed;
  // and how many of the plain ones as short, and of the mixed ones by the lists.
  std::size_t chunks;
  std::size_t mixed_chunks;
  std::size_t short_chunks;
  std::size_t listed_chunks;
};
using TotalScanner = TotalScan (*)(const char* p, const char* end, bool more);

// What a CPU has that a kernel may need.
struct CpuFeatures {
  bool sse41 = false;
  bool popcnt = false;
  bool avx2 = false;
  bool bmi = false;   // tzcnt, defined for 0
  bool bmi2 = false;  // pext, for octal and hexadecimal digits
  bool avx512bw = false;
  bool avx512vbmi = false;  // byte permutes across the whole register
  bool avx512vnni = false;  // byte dot products into 32-bit lanes
  bool asimd = false;       // arm64's Advanced SIMD (NEON)
};

// The features of the CPU this runs on.
CpuFeatures cpu_features();

struct RunKernel {
  const char* name;
  bool (*runs_on)(const CpuFeatures&);
  TotalScanner scan_total;        // null for the exact read one number at a time
  bool mixed_chunks;              // whether the scan reads chunks as mixed (run_total.inc)
  bool long_words_by_place_sums;  // and whether its lists leave long words to place sums
};

// The kernel of each instruction set, where the switches above build it.
#if CONSOLE_RUN_X86
extern const RunKernel avx512_kernel;
extern const RunKernel avx2_kernel;
extern const RunKernel sse41_kernel;
#endif
#if CONSOLE_RUN_NEON
extern const RunKernel neon_kernel;
#endif

// The kernels this build has, best first; the last, "exact", has no scan: one exact read
// after the other, on every CPU.
std::size_t all_run_kernels(const RunKernel* const** kernels);

// The best kernel of this build for a CPU with `features`.
const RunKernel& best_run_kernel(const CpuFeatures& features);

// The kernels this CPU can run, best first, ending in "exact".
std::size_t run_kernels(const RunKernel** kernels);

// The kernel that the reads use: the best that this CPU runs, unless a test or a benchmark
// has chosen another by name (false where this CPU cannot run that one).
const RunKernel& run_kernel();
bool choose_run_kernel(const char* name);

}  // namespace console::detail
