// The run kernel's layer for Advanced SIMD (NEON) on arm64: a block in four 16-byte vectors.

#include "run_kernel.hpp"

#if CONSOLE_RUN_NEON

#include <arm_neon.h>

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "whole_grammar.hpp"

namespace console::detail::neon {
namespace {

// Bytes are unsigned throughout: `char` is unsigned on arm64 and signed on x86-64, and no
// test of a byte here may depend on which.
struct Ahead {
  uint8x16_t v;
};
struct AheadLanes {
  uint8x16_t v;
};

inline uint8x16_t load(const void* p) {
  return vld1q_u8(static_cast<const std::uint8_t*>(p));
}

inline uint8x16_t in_range(uint8x16_t c, std::uint8_t low, std::uint8_t span) {
  return vcleq_u8(vsubq_u8(c, vdupq_n_u8(low)), vdupq_n_u8(span));
}

// NEON has no movemask. Each compare's 0xFF bytes keep the bit of their place in an 8-byte
// half, and three rounds of pairwise adds fold the four vectors' 64 bytes into 64 bits, the
// first byte lowest.
inline std::uint64_t fold_bits(uint8x16_t v0, uint8x16_t v1, uint8x16_t v2, uint8x16_t v3) {
  const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t a = vpaddq_u8(vandq_u8(v0, place), vandq_u8(v1, place));
  const uint8x16_t b = vpaddq_u8(vandq_u8(v2, place), vandq_u8(v3, place));
  const uint8x16_t c = vpaddq_u8(a, b);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(c, c)), 0);
}

inline uint8x16_t counting(std::uint8_t first) {
  const uint8x16_t bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return vaddq_u8(bytes, vdupq_n_u8(first));
}

// The look-ahead.
inline Ahead load_ahead(const char* p) {
  return {load(p)};
}

inline AheadLanes ahead_in_range(const Ahead& a, std::uint8_t low, std::uint8_t span) {
  return {in_range(a.v, low, span)};
}

inline AheadLanes either(const AheadLanes& a, const AheadLanes& b) {
  return {vorrq_u8(a.v, b.v)};
}

inline unsigned ahead_bits(const AheadLanes& l) {
  const uint8x16_t none = vdupq_n_u8(0);
  return static_cast<unsigned>(fold_bits(l.v, none, none, none));
}

inline Ahead ahead_positions() {
  return {counting(64)};
}

inline Ahead or_each(const Ahead& a, std::uint8_t value) {
  return {vorrq_u8(a.v, vdupq_n_u8(value))};
}

inline Ahead or_where(const AheadLanes& l, const Ahead& a) {
  return {vorrq_u8(l.v, a.v)};
}

inline Ahead min(const Ahead& a, const Ahead& b) {
  return {vminq_u8(a.v, b.v)};
}

template <int S>
inline Ahead shift_in(const Ahead& a) {
  return {vextq_u8(a.v, vdupq_n_u8(0xFF), S)};
}

// The register layer: one 16-byte vector.
using Vec = uint8x16_t;
inline constexpr unsigned registers = 4;

inline Vec vec_load(const char* p) {
  return load(p);
}

inline Vec vec_in_range(Vec c, std::uint8_t low, std::uint8_t span) {
  return in_range(c, low, span);
}

inline Vec vec_equal(Vec c, std::uint8_t value) {
  return vceqq_u8(c, vdupq_n_u8(value));
}

inline Vec vec_or(Vec a, Vec b) {
  return vorrq_u8(a, b);
}

inline Vec vec_and(Vec a, Vec b) {
  return vandq_u8(a, b);
}

inline Vec vec_min(Vec a, Vec b) {
  return vminq_u8(a, b);
}

inline Vec vec_minus(Vec a, Vec b) {
  return vsubq_u8(a, b);
}

inline Vec vec_splat(std::uint8_t value) {
  return vdupq_n_u8(value);
}

inline Vec vec_counting(std::uint8_t first) {
  return counting(first);
}

inline Vec vec_table(const Table& table) {
  return load(table);
}

// A look-up past the table's 16 bytes gives 0.
inline Vec vec_lookup(Vec table, Vec index) {
  return vqtbl1q_u8(table, index);
}

// Each byte looks up the entry of its low four bits, below 0x80 in each entry, so that no byte
// of 0x80 and up is its own entry.
inline Vec vec_blank(Vec c) {
  return vceqq_u8(vqtbl1q_u8(load(blanks_by_low_nibble), vandq_u8(c, vdupq_n_u8(0x0F))), c);
}

// 0 in each byte whose bit is clear in the i-th 16 bits of the block's mask.
inline Vec vec_keep(Vec v, std::uint64_t block_mask, unsigned i) {
  const std::uint64_t mask = block_mask >> (16 * i);
  const uint8x16_t spread = vcombine_u8(vdup_n_u8(static_cast<std::uint8_t>(mask)),
                                        vdup_n_u8(static_cast<std::uint8_t>(mask >> 8)));
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  return vandq_u8(v, vtstq_u8(spread, bit));
}

inline Vec vec_high_nibbles(Vec v) {
  return vshrq_n_u8(v, 4);
}

inline Vec vec_any_bits(Vec v, std::uint8_t bits) {
  return vtstq_u8(v, vdupq_n_u8(bits));
}

inline Vec vec_greater(Vec a, Vec b) {
  return vcgtq_u8(a, b);
}

template <int S>
inline Vec vec_shift(Vec v, Vec next) {
  return vextq_u8(v, next, S);
}

inline Vec ahead_register(const Ahead& a) {
  return a.v;
}

inline std::uint64_t vec_bits(const Vec (&v)[registers]) {
  return fold_bits(v[0], v[1], v[2], v[3]);
}

inline bool vec_all(Vec v) {
  return vminvq_u8(v) == 0xFF;
}

// The fold costs more than one test whether any byte holds, which most blocks fail.
inline std::uint64_t vec_sparse_bits(const Vec (&v)[registers]) {
  if (vmaxvq_u8(vorrq_u8(vorrq_u8(v[0], v[1]), vorrq_u8(v[2], v[3]))) == 0) return 0;
  return vec_bits(v);
}

#include "run_blocks.inc"

// The place sums in unsigned 16-bit lanes, flushed to 32 bits before a lane can pass 65535:
// a block adds to a lane at most eight products of a digit and its weight, 8 * 9 * 100 = 7200.
template <unsigned Groups>
struct SumsOf {
  uint16x8_t narrow[Groups];
  uint32x4_t wide[Groups];
  unsigned blocks;
};
using Sums = SumsOf<3>;
constexpr unsigned blocks_a_flush = 8;

template <unsigned Groups>
inline void add_products(SumsOf<Groups>& sums, unsigned g, const Bytes& value,
                         const Bytes& weight) {
  for (unsigned i = 0; i < 4; ++i) {
    sums.narrow[g] = vmlal_u8(sums.narrow[g], vget_low_u8(value.v[i]), vget_low_u8(weight.v[i]));
    sums.narrow[g] = vmlal_high_u8(sums.narrow[g], value.v[i], weight.v[i]);
  }
}

template <unsigned Groups>
inline void flush(SumsOf<Groups>& sums) {
  for (unsigned g = 0; g < Groups; ++g) {
    sums.wide[g] = vpadalq_u16(sums.wide[g], sums.narrow[g]);
    sums.narrow[g] = vdupq_n_u16(0);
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
  return vaddlvq_u32(sums.wide[g]);
}

// No pext: the portable joins.
inline std::uint32_t gather_nibbles(std::uint64_t x) {
  return join_nibbles(x);
}

inline std::uint32_t gather_octal(std::uint64_t x) {
  return join_octal(x);
}

inline std::uint32_t gather_digits(std::uint64_t x, bool hex) {
  const std::uint32_t octal = join_octal(x);
  return octal ^ ((join_nibbles(x) ^ octal) & (0u - std::uint32_t{hex}));
}

// The bit counts: rbit and clz (defined for 0), and cnt.
inline unsigned lowest_bit(std::uint64_t x) {
  return static_cast<unsigned>(std::countr_zero(x));
}

inline unsigned highest_bit(std::uint64_t x) {
  return 63u ^ static_cast<unsigned>(std::countl_zero(x));
}

inline unsigned count_ones(std::uint64_t x) {
  return static_cast<unsigned>(std::popcount(x));
}

// rbit and clz give 64 for 0.
inline unsigned first_marked_byte(std::uint64_t marks) {
  return lowest_bit(marks) / 8;
}

// No mixed chunk here: without a movemask each of its masks costs a fold of four vectors,
// and with its words by the converter it runs more instructions than the exact blocks on
// mixed data (bench/README.md). Where it is built anyway, its words go by the converter.
// One block at a time, as yet measured on no arm64 CPU.
inline constexpr unsigned plain_blocks_at_once = 1;
inline constexpr unsigned short_blocks_at_once = 1;
// Long numbers from the digit masks: 24.4 -> 23.4 guest instructions a number on uniform
// numbers, 50.8 -> 48.2 on ten digits.
inline constexpr bool long_numbers_by_masks = true;
// It has no mixed chunk.
inline constexpr bool mixed_long_numbers_by_masks = false;
inline constexpr bool has_mixed_chunk = false;
// The plain chunk's ten-digit numbers against the limit digit by digit, which runs fewer
// instructions here than the masks and the lists (bench/README.md).
inline constexpr bool ten_digits_by_limit = true;
inline constexpr bool long_words_by_place_sums = false;

// The plain chunk as GCC orders it, as yet measured on no arm64 CPU.
#define CONSOLE_RUN_SCHEDULE_PLAIN_CHUNK 0
#define CONSOLE_RUN_SCHEDULE_MIXED_CHUNK 0
#include "run_total.inc"

}  // namespace
}  // namespace console::detail::neon

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.asimd;
}
}  // namespace

const RunKernel neon_kernel{"neon", runs_on, neon::scan_total, neon::has_mixed_chunk,
                            neon::long_words_by_place_sums};
}  // namespace console::detail

#endif
