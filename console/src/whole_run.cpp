// The read of a run of whole numbers, 64 bytes at a time.
//
// Each block of 64 bytes is classified into bit masks (digits, blanks, zeros, plus signs),
// with AVX2, with SSE4.1, or with 64-bit words where neither is there. Every plain number's
// first and last digit follow from the masks alone, so that no number waits for the end of
// the one before it; each is then moved into a word from the eight bytes at its start, and
// the words are converted together. Numbers in the other forms are read where they stand
// (whole_run_scan.inc); what that cannot read ends the run right before it, for the exact
// read to take; a number that runs on into the next block is read there, from its first
// digit.

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "console/input.hpp"
#include "whole_grammar.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CONSOLE_X86 1
#endif

namespace console::detail {
namespace {

constexpr std::size_t block = 64;

struct Masks {
  std::uint64_t digits;
  std::uint64_t spaces;
  std::uint64_t zeros;   // the digits that are '0'
  std::uint64_t pluses;  // the bytes that are '+'
};

// The `length` (1 to 8) decimal digits at `p` as their values in the top bytes of a word,
// the first digit lowest, with zeros below as leading zeros: from one unaligned load.
inline std::uint64_t digit_word(const char* p, unsigned length) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return (word - 0x3030303030303030) << (8 * (8 - length));
}

// The value of such a word: three multiplications add up pairs, fours and eights of digits,
// each at its place.
inline std::uint32_t word_value(std::uint64_t v) {
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
  return static_cast<std::uint32_t>(((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32);
}

// The place of the `k`-th (from 0) set bit of `mask`, which has more than `k`.
inline unsigned nth_bit_by_steps(std::uint64_t mask, unsigned k) {
  for (unsigned i = 0; i < k; ++i) mask &= mask - 1;
  return static_cast<unsigned>(__builtin_ctzll(mask));
}

// The bytes of a 64-bit word whose top bit is set, as the low 8 bits of the result.
inline std::uint64_t top_bits(std::uint64_t word) {
  return ((word & 0x8080808080808080) * 0x0002040810204081) >> 56;
}

namespace portable {

inline Masks classify(const char* p) {
  Masks m{0, 0, 0, 0};
  for (unsigned i = 0; i < block / 8; ++i) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * i, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // A byte is a digit when it loses 0x30 without a borrow and stays below 0x80 after 0x46
    // is added; bytes of 0x80 and above are neither digits nor spaces. Each test works on
    // bytes below 0x80 only, so that no borrow or carry crosses into the next byte.
    const std::uint64_t low = word & 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t high = word & 0x8080808080808080;
    const std::uint64_t at_least_0 = low + 0x5050505050505050;  // top set from 0x30
    const std::uint64_t above_9 = low + 0x4646464646464646;     // top set from 0x3A
    const std::uint64_t digit = at_least_0 & ~above_9 & ~high;
    const std::uint64_t blank = (low ^ 0x2020202020202020) + 0x7F7F7F7F7F7F7F7F;  // not ' '
    const std::uint64_t at_least_9 = low + 0x7777777777777777;                    // from 0x09
    const std::uint64_t above_13 = low + 0x7272727272727272;                      // from 0x0E
    const std::uint64_t space = ((~blank) | (at_least_9 & ~above_13)) & ~high;
    const std::uint64_t not_zero = (low ^ 0x3030303030303030) + 0x7F7F7F7F7F7F7F7F;
    m.digits |= top_bits(digit) << (8 * i);
    m.spaces |= top_bits(space) << (8 * i);
    m.zeros |= top_bits(~not_zero & ~high) << (8 * i);
    const std::uint64_t not_plus = (low ^ 0x2B2B2B2B2B2B2B2B) + 0x7F7F7F7F7F7F7F7F;
    m.pluses |= top_bits(~not_plus & ~high) << (8 * i);
  }
  return m;
}

// Converts the words of a block (`words` holds a multiple of four from 0 on, as the
// rounds fill it).
inline void convert_words(const std::uint64_t* words, std::size_t n, std::int32_t* values) {
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int32_t>(word_value(words[i]));
}

inline unsigned nth_bit(std::uint64_t mask, unsigned k) {
  return nth_bit_by_steps(mask, k);
}

#include "whole_run_scan.inc"

}  // namespace portable

#if CONSOLE_X86
// Each instruction set's code is compiled for it alone, and called only where the CPU has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
namespace sse41 {

inline Masks classify(const char* p) {
  Masks m{0, 0, 0, 0};
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  const __m128i blank = _mm_set1_epi8(' ');
  for (unsigned i = 0; i < block / 16; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i d = _mm_sub_epi8(c, zero);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i t = _mm_sub_epi8(c, tab);
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(c, blank));
    m.digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(digit)))
                << (16 * i);
    m.spaces |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space)))
                << (16 * i);
    m.zeros |= static_cast<std::uint64_t>(
                   static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))))
               << (16 * i);
    m.pluses |= static_cast<std::uint64_t>(
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('+')))))
                << (16 * i);
  }
  return m;
}

// Two words at a time with multiply-add instructions: digit pairs times 10 and 1, then pairs
// of those times 100 and 1, then the two halves of each word.
inline void convert_words(const std::uint64_t* words, std::size_t n, std::int32_t* values) {
  const __m128i tens = _mm_set1_epi16(0x010A);
  const __m128i hundreds = _mm_set1_epi32(0x00010064);
  const __m128i ten_thousand = _mm_set1_epi64x(10000);
  for (std::size_t i = 0; i < n; i += 2) {
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(words + i));
    const __m128i pairs = _mm_maddubs_epi16(w, tens);
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    const __m128i eights =
        _mm_add_epi64(_mm_mul_epu32(fours, ten_thousand), _mm_srli_epi64(fours, 32));
    const __m128i packed = _mm_shuffle_epi32(eights, 0x08);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(values + i), packed);
  }
}

inline unsigned nth_bit(std::uint64_t mask, unsigned k) {
  return nth_bit_by_steps(mask, k);
}

#include "whole_run_scan.inc"

}  // namespace sse41
#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
namespace avx2 {

inline Masks classify(const char* p) {
  Masks m{0, 0, 0, 0};
  const __m256i zero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i blank = _mm256_set1_epi8(' ');
  for (unsigned i = 0; i < block / 32; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i d = _mm256_sub_epi8(c, zero);
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);
    const __m256i t = _mm256_sub_epi8(c, tab);
    const __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t),
                                          _mm256_cmpeq_epi8(c, blank));
    m.digits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(digit)))
                << (32 * i);
    m.spaces |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(space)))
                << (32 * i);
    m.zeros |= static_cast<std::uint64_t>(
                   static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, zero))))
               << (32 * i);
    m.pluses |= static_cast<std::uint64_t>(static_cast<unsigned>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')))))
                << (32 * i);
  }
  return m;
}

// Four words at a time, as in sse41::convert_words.
inline void convert_words(const std::uint64_t* words, std::size_t n, std::int32_t* values) {
  const __m256i tens = _mm256_set1_epi16(0x010A);
  const __m256i hundreds = _mm256_set1_epi32(0x00010064);
  const __m256i ten_thousand = _mm256_set1_epi64x(10000);
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  for (std::size_t i = 0; i < n; i += 4) {
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(words + i));
    const __m256i pairs = _mm256_maddubs_epi16(w, tens);
    const __m256i fours = _mm256_madd_epi16(pairs, hundreds);
    const __m256i eights =
        _mm256_add_epi64(_mm256_mul_epu32(fours, ten_thousand), _mm256_srli_epi64(fours, 32));
    const __m256i packed = _mm256_permutevar8x32_epi32(eights, even);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm256_castsi256_si128(packed));
  }
}

// BMI2 deposits a single bit at the place of the mask's k-th set bit.
inline unsigned nth_bit(std::uint64_t mask, unsigned k) {
  return static_cast<unsigned>(__builtin_ctzll(_pdep_u64(1ULL << k, mask)));
}

#include "whole_run_scan.inc"

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

constexpr RunPath all_paths[] = {
#if CONSOLE_X86
    {"avx2", avx2::scan},
    {"sse4.1", sse41::scan},
#endif
    {"portable", portable::scan},
};

bool supported(const RunPath& path) {
#if CONSOLE_X86
  __builtin_cpu_init();
  if (std::strcmp(path.name, "avx2") == 0) {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
  }
  if (std::strcmp(path.name, "sse4.1") == 0) return __builtin_cpu_supports("sse4.1");
#endif
  return std::strcmp(path.name, "portable") == 0;
}

RunScanner chosen = nullptr;

}  // namespace

std::size_t run_paths(const RunPath** paths) {
  static RunPath available[std::size(all_paths)];
  static std::size_t count = 0;
  if (count == 0) {
    for (const RunPath& path : all_paths) {
      if (supported(path)) available[count++] = path;
    }
  }
  *paths = available;
  return count;
}

bool choose_run_path(const char* name) {
  const RunPath* paths;
  const std::size_t count = run_paths(&paths);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(paths[i].name, name) == 0) {
      chosen = paths[i].scan;
      return true;
    }
  }
  return false;
}

const char* chosen_run_path() {
  const RunScanner scan = run_scanner();
  const RunPath* paths;
  const std::size_t count = run_paths(&paths);
  for (std::size_t i = 0; i < count; ++i) {
    if (paths[i].scan == scan) return paths[i].name;
  }
  return "";
}

RunScanner run_scanner() {
  if (chosen == nullptr) {
    const RunPath* paths;
    run_paths(&paths);
    chosen = paths[0].scan;  // the best this CPU has: they are listed best first
  }
  return chosen;
}

}  // namespace console::detail
