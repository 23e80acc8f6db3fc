// The run kernel's layer for SSE4.1 (with POPCNT): a block in four 16-byte vectors.

#include "run_kernel.hpp"

#if CONSOLE_RUN_X86

#include <immintrin.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "whole_grammar.hpp"

// Everything from here is compiled for these instruction sets alone, and called only where
// the CPU has them.
CONSOLE_RUN_TARGET_BEGIN("sse4.1,popcnt")

namespace console::detail::sse41 {
namespace {

inline constexpr bool has_tzcnt = false;
inline constexpr bool has_pext = false;
#include "run_x86.inc"

// The register layer: one 16-byte vector.
using Vec = __m128i;
inline constexpr unsigned registers = 4;

inline Vec vec_load(const char* p) {
  return load_16(p);
}

inline Vec vec_in_range(Vec c, std::uint8_t low, std::uint8_t span) {
  return in_range_16(c, low, span);
}

inline Vec vec_equal(Vec c, std::uint8_t value) {
  return _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(value)));
}

inline Vec vec_or(Vec a, Vec b) {
  return _mm_or_si128(a, b);
}

inline Vec vec_and(Vec a, Vec b) {
  return _mm_and_si128(a, b);
}

inline Vec vec_min(Vec a, Vec b) {
  return _mm_min_epu8(a, b);
}

inline Vec vec_minus(Vec a, Vec b) {
  return _mm_sub_epi8(a, b);
}

inline Vec vec_splat(std::uint8_t value) {
  return _mm_set1_epi8(static_cast<char>(value));
}

inline Vec vec_counting(std::uint8_t first) {
  return _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                      vec_splat(first));
}

inline Vec vec_table(const Table& table) {
  return load_16(table);
}

inline Vec vec_lookup(Vec table, Vec index) {
  return _mm_shuffle_epi8(table, index);
}

// A byte of 0x80 and up looks up 0, and the rest the entry of their low four bits.
inline Vec vec_blank(Vec c) {
  return _mm_cmpeq_epi8(_mm_shuffle_epi8(load_16(blanks_by_low_nibble), c), c);
}

// The block's mask in the low eight bytes, once for all four vectors, and the bytes of its
// bits spread to the i-th vector's bytes by a shuffle: 0.97x the time on mixed forms, where
// the mask shifted and spread for each vector took two steps more for each.
inline Vec vec_keep(Vec v, std::uint64_t block_mask, unsigned i) {
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(block_mask));
  const auto first = static_cast<char>(2 * i);
  const auto second = static_cast<char>(2 * i + 1);
  const __m128i spread = _mm_shuffle_epi8(
      bytes, _mm_setr_epi8(first, first, first, first, first, first, first, first, second, second,
                           second, second, second, second, second, second));
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_and_si128(v, _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit));
}

// No byte shift: the 16-bit one, and the bits that come in from the next byte cleared.
inline Vec vec_high_nibbles(Vec v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), vec_splat(0x0F));
}

// Signed, as bits below 0x80 leave it.
inline Vec vec_any_bits(Vec v, std::uint8_t bits) {
  return _mm_cmpgt_epi8(_mm_and_si128(v, vec_splat(bits)), _mm_setzero_si128());
}

inline Vec vec_greater(Vec a, Vec b) {
  return _mm_cmpgt_epi8(a, b);
}

template <int S>
inline Vec vec_shift(Vec v, Vec next) {
  return _mm_alignr_epi8(next, v, S);
}

inline Vec ahead_register(const Ahead& a) {
  return a.v;
}

inline std::uint64_t vec_bits(const Vec (&v)[registers]) {
  std::uint64_t m = 0;
  for (unsigned i = 0; i < registers; ++i) {
    m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v[i]))} << (16 * i);
  }
  return m;
}

inline bool vec_all(Vec v) {
  return _mm_movemask_epi8(v) == 0xFFFF;
}

inline std::uint64_t vec_sparse_bits(const Vec (&v)[registers]) {
  return vec_bits(v);
}

#include "run_blocks.inc"

// The place sums in signed 16-bit lanes (pairs of products, maddubs), flushed to 32 bits
// before a lane can pass 32767: a block adds at most 990 to a lane from each of its four
// vectors, a digit pair's 9 * 100 + 9 * 10.
template <unsigned Groups>
struct SumsOf {
  __m128i narrow[Groups];
  __m128i wide[Groups];
  unsigned blocks;
};
using Sums = SumsOf<3>;
// Eight blocks reach at most 8 * 4 * 990 = 31680; a ninth could bring a lane to 35640, past 32767.
constexpr unsigned blocks_a_flush = 8;

template <unsigned Groups>
inline void add_products(SumsOf<Groups>& sums, unsigned g, const Bytes& value,
                         const Bytes& weight) {
  for (unsigned i = 0; i < 4; ++i) {
    sums.narrow[g] = _mm_add_epi16(sums.narrow[g], _mm_maddubs_epi16(value.v[i], weight.v[i]));
  }
}

template <unsigned Groups>
inline void flush(SumsOf<Groups>& sums) {
  for (unsigned g = 0; g < Groups; ++g) {
    sums.wide[g] = _mm_add_epi32(sums.wide[g], _mm_madd_epi16(sums.narrow[g], _mm_set1_epi16(1)));
    sums.narrow[g] = _mm_setzero_si128();
  }
  sums.blocks = 0;
}

template <unsigned Groups>
inline void end_block(SumsOf<Groups>& sums) {
  if (++sums.blocks == blocks_a_flush) flush(sums);
}

template <unsigned Groups>
inline std::uint64_t group_total(SumsOf<Groups>& sums, unsigned g) {
  if (sums.blocks != 0) flush(sums);
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums.wide[g]);
  return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// The words of the mixed chunk by the converter after the pass, long ones too: its scalar
// work costs less than the place sums of four vectors a block.
inline constexpr bool long_words_by_place_sums = false;
// One block at a time: two side by side took 1.03x the time, more than 16 registers hold,
// and 1.07x once the plain chunk was scheduled; read as short, 1.08x.
inline constexpr unsigned plain_blocks_at_once = 1;
inline constexpr unsigned short_blocks_at_once = 1;
// Long numbers from the digit masks: 0.95x the time on uniform numbers, 0.94x on ten digits.
inline constexpr bool long_numbers_by_masks = true;
// But not in the mixed chunk by the lists: 1.03x the time on mixed forms, 1.02x on
// `failing`.
inline constexpr bool mixed_long_numbers_by_masks = false;
inline constexpr bool has_mixed_chunk = true;
// The plain chunk's ten-digit numbers against the limit digit by digit, which costs less here
// than the masks and the lists.
inline constexpr bool ten_digits_by_limit = true;

// The plain chunk scheduled before registers are given (run_total.inc).
#define CONSOLE_RUN_SCHEDULE_PLAIN_CHUNK 1
// The mixed chunk as GCC orders it: scheduled, it took 1.025x the time on mixed forms.
#define CONSOLE_RUN_SCHEDULE_MIXED_CHUNK 0
#include "run_total.inc"

}  // namespace
}  // namespace console::detail::sse41

CONSOLE_RUN_TARGET_END

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.sse41 && f.popcnt;
}
}  // namespace

const RunKernel sse41_kernel{"sse4.1", runs_on, sse41::scan_total, sse41::has_mixed_chunk,
                             sse41::long_words_by_place_sums};
}  // namespace console::detail

#endif
