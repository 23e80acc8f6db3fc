// The run kernel's layer for AVX2 (with BMI, BMI2 and POPCNT): a block in two 32-byte vectors.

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
CONSOLE_RUN_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")

namespace console::detail::avx2 {
namespace {

inline constexpr bool has_tzcnt = true;
inline constexpr bool has_pext = true;
#include "run_x86.inc"

// The register layer: one 32-byte vector.
using Vec = __m256i;
inline constexpr unsigned registers = 2;

inline Vec vec_load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline Vec vec_splat(std::uint8_t value) {
  return _mm256_set1_epi8(static_cast<char>(value));
}

// As in_range_16 does it.
inline Vec vec_in_range(Vec c, std::uint8_t low, std::uint8_t span) {
  const __m256i moved = _mm256_add_epi8(c, vec_splat(static_cast<std::uint8_t>(0x80 - low)));
  return _mm256_cmpgt_epi8(vec_splat(static_cast<std::uint8_t>(span - 127)), moved);
}

inline Vec vec_equal(Vec c, std::uint8_t value) {
  return _mm256_cmpeq_epi8(c, vec_splat(value));
}

inline Vec vec_or(Vec a, Vec b) {
  return _mm256_or_si256(a, b);
}

inline Vec vec_and(Vec a, Vec b) {
  return _mm256_and_si256(a, b);
}

inline Vec vec_min(Vec a, Vec b) {
  return _mm256_min_epu8(a, b);
}

inline Vec vec_minus(Vec a, Vec b) {
  return _mm256_sub_epi8(a, b);
}

inline Vec vec_counting(std::uint8_t first) {
  const __m256i bytes =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  return _mm256_add_epi8(bytes, vec_splat(first));
}

// The table in both 16-byte halves, which the shuffle looks up in apart.
inline Vec vec_table(const Table& table) {
  return _mm256_broadcastsi128_si256(load_16(table));
}

inline Vec vec_lookup(Vec table, Vec index) {
  return _mm256_shuffle_epi8(table, index);
}

// A byte of 0x80 and up looks up 0, and the rest the entry of their low four bits.
inline Vec vec_blank(Vec c) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(vec_table(blanks_by_low_nibble), c), c);
}

// The block's mask in every 8 bytes, once for both vectors, and the bytes of its bits spread
// to the i-th vector's bytes, which a shuffle picks within each 16-byte half.
inline Vec vec_keep(Vec v, std::uint64_t mask, unsigned i) {
  const __m256i bytes = _mm256_set1_epi64x(static_cast<long long>(mask));
  const auto first = static_cast<char>(4 * i);
  const auto second = static_cast<char>(4 * i + 1);
  const auto third = static_cast<char>(4 * i + 2);
  const auto fourth = static_cast<char>(4 * i + 3);
  const __m256i spread = _mm256_shuffle_epi8(
      bytes, _mm256_setr_epi8(first, first, first, first, first, first, first, first, second,
                              second, second, second, second, second, second, second, third, third,
                              third, third, third, third, third, third, fourth, fourth, fourth,
                              fourth, fourth, fourth, fourth, fourth));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  return _mm256_and_si256(v, _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit));
}

// No byte shift: the 16-bit one, and the bits that come in from the next byte cleared.
inline Vec vec_high_nibbles(Vec v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), vec_splat(0x0F));
}

// Signed, as bits below 0x80 leave it.
inline Vec vec_any_bits(Vec v, std::uint8_t bits) {
  return _mm256_cmpgt_epi8(_mm256_and_si256(v, vec_splat(bits)), _mm256_setzero_si256());
}

inline Vec vec_greater(Vec a, Vec b) {
  return _mm256_cmpgt_epi8(a, b);
}

// A 32-byte vector shifts within its two halves, so the bytes that come into each half are
// the next half's.
template <int S>
inline Vec vec_shift(Vec v, Vec next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, S);
}

// Only its low half is looked at.
inline Vec ahead_register(const Ahead& a) {
  return _mm256_castsi128_si256(a.v);
}

inline std::uint64_t vec_bits(const Vec (&v)[registers]) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[0]))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[1]))} << 32;
}

inline bool vec_all(Vec v) {
  return _mm256_movemask_epi8(v) == -1;
}

inline std::uint64_t vec_sparse_bits(const Vec (&v)[registers]) {
  return vec_bits(v);
}

#include "run_blocks.inc"

// The place sums in signed 16-bit lanes, as the SSE4.1 layer keeps them, with two vectors a
// block: at most 1980 a lane a block.
template <unsigned Groups>
struct SumsOf {
  __m256i narrow[Groups];
  __m256i wide[Groups];
  unsigned blocks;
};
using Sums = SumsOf<3>;
// 16 * 1980 = 31680 still fits a signed 16-bit lane; a 17th block could reach 33660.
constexpr unsigned blocks_a_flush = 16;

template <unsigned Groups>
inline void add_products(SumsOf<Groups>& sums, unsigned g, const Bytes& value,
                         const Bytes& weight) {
  const __m256i both = _mm256_add_epi16(_mm256_maddubs_epi16(value.v[0], weight.v[0]),
                                        _mm256_maddubs_epi16(value.v[1], weight.v[1]));
  sums.narrow[g] = _mm256_add_epi16(sums.narrow[g], both);
}

template <unsigned Groups>
inline void flush(SumsOf<Groups>& sums) {
  for (unsigned g = 0; g < Groups; ++g) {
    sums.wide[g] =
        _mm256_add_epi32(sums.wide[g], _mm256_madd_epi16(sums.narrow[g], _mm256_set1_epi16(1)));
    sums.narrow[g] = _mm256_setzero_si256();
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
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums.wide[g]);
  std::uint64_t total = 0;
  for (const std::uint32_t lane : lanes) total += lane;
  return total;
}

// The words of the mixed chunk by the converter after the pass, long ones too: its scalar
// work costs less than the place sums of two vectors a block.
inline constexpr bool long_words_by_place_sums = false;
// One block at a time: two side by side took 1.03x the time, more than 16 registers hold,
// and 1.00x once the plain chunk was scheduled (1.04x on ten digits since). Read as short,
// with fewer steps a block, two: 0.96x on uniform numbers and on 1..9.
inline constexpr unsigned plain_blocks_at_once = 1;
inline constexpr unsigned short_blocks_at_once = 2;
// Long numbers from the digit masks: 0.95x the time on uniform numbers, 0.97x on ten digits.
inline constexpr bool long_numbers_by_masks = true;
// And in the mixed chunk by the lists: 0.98x the time on mixed forms.
inline constexpr bool mixed_long_numbers_by_masks = true;
inline constexpr bool has_mixed_chunk = true;
// The plain chunk's ten-digit numbers by the masks and the lists: against the limit digit by
// digit they take fewer instructions here, but more time (bench/README.md).
inline constexpr bool ten_digits_by_limit = false;

// The plain chunk scheduled before registers are given (run_total.inc): 0.93x the time on
// uniform numbers, 0.94x on ten digits. The whole layer so built took 1.07x on mixed data
// that fails every chunk.
#define CONSOLE_RUN_SCHEDULE_PLAIN_CHUNK 1
// And the mixed chunk by the lists: 0.96x to 0.97x the time on mixed forms, 1.02x to 1.03x on
// `failing`, whose twelve-digit words the converter reads after the pass.
#define CONSOLE_RUN_SCHEDULE_MIXED_CHUNK 1
#include "run_total.inc"

}  // namespace
}  // namespace console::detail::avx2

CONSOLE_RUN_TARGET_END

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.avx2 && f.bmi && f.bmi2 && f.popcnt;
}
}  // namespace

const RunKernel avx2_kernel{"avx2", runs_on, avx2::scan_total, avx2::has_mixed_chunk,
                            avx2::long_words_by_place_sums};
}  // namespace console::detail

#endif
