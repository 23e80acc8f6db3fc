// The run kernel's layer for AVX-512 (BW, VBMI and VNNI, with BMI, BMI2 and POPCNT): a block
// in one 64-byte register, each test straight into a mask register.

#include "run_kernel.hpp"

#if CONSOLE_RUN_X86

// GCC 12's AVX-512 headers fill unused lanes from a variable initialised with itself
// (_mm512_undefined_epi32), which its own -Wmaybe-uninitialized and -Wuninitialized then
// report wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "whole_grammar.hpp"

// Everything from here is compiled for these instruction sets alone, and called only where
// the CPU has them.
CONSOLE_RUN_TARGET_BEGIN("avx512f,avx512bw,avx512vbmi,avx512vnni,avx2,bmi,bmi2,popcnt")

namespace console::detail::avx512 {
namespace {

inline constexpr bool has_tzcnt = true;
inline constexpr bool has_pext = true;
#include "run_x86.inc"

struct Bytes {
  __m512i v;
};
using Lanes = std::uint64_t;  // __mmask64

inline Bytes load_block(const char* p) {
  return {_mm512_loadu_si512(p)};
}

inline Lanes in_range(const Bytes& c, std::uint8_t low, std::uint8_t span) {
  return _mm512_cmple_epu8_mask(_mm512_sub_epi8(c.v, _mm512_set1_epi8(static_cast<char>(low))),
                                _mm512_set1_epi8(static_cast<char>(span)));
}

// A byte of 0x80 and up looks up 0, and the rest the entry of their low four bits.
inline Lanes blank(const Bytes& c) {
  const __m512i t = _mm512_broadcast_i32x4(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(blanks_by_low_nibble)));
  return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(t, c.v), c.v);
}

inline Lanes equal(const Bytes& c, std::uint8_t value) {
  return _mm512_cmpeq_epi8_mask(c.v, _mm512_set1_epi8(static_cast<char>(value)));
}

inline Lanes either(Lanes a, Lanes b) {
  return a | b;
}

// A mask register is one already.
using Verdict = Lanes;

inline Verdict verdict(Lanes l) {
  return l;
}

inline Verdict both(Verdict a, Verdict b) {
  return a & b;
}

inline std::uint64_t bits(Lanes l) {
  return l;
}

inline std::uint64_t sparse_bits(Lanes l) {
  return l;
}

inline bool all(Lanes l) {
  return l == ~0ULL;
}

// Byte i of the result is i + first.
inline __m512i counting(char first) {
  const __m512i bytes =
      _mm512_set_epi32(0x3F3E3D3C, 0x3B3A3938, 0x37363534, 0x33323130, 0x2F2E2D2C, 0x2B2A2928,
                       0x27262524, 0x23222120, 0x1F1E1D1C, 0x1B1A1918, 0x17161514, 0x13121110,
                       0x0F0E0D0C, 0x0B0A0908, 0x07060504, 0x03020100);
  return _mm512_add_epi8(bytes, _mm512_set1_epi8(first));
}

inline Bytes positions() {
  return {counting(0)};
}

inline Bytes or_where(Lanes l, const Bytes& b) {
  return {_mm512_mask_mov_epi8(b.v, l, _mm512_set1_epi8(-1))};
}

inline Bytes min(const Bytes& a, const Bytes& b) {
  return {_mm512_min_epu8(a.v, b.v)};
}

// Bytes S to 63 + S of the block and its look-ahead, in one permute of both (VBMI): an index
// of 64 and up picks from the second register.
template <int S>
inline Bytes shift_in(const Bytes& b, const Ahead& a) {
  return {_mm512_permutex2var_epi8(b.v, counting(S), _mm512_zextsi128_si512(a.v))};
}

inline Bytes minus(const Bytes& a, const Bytes& b) {
  return {_mm512_sub_epi8(a.v, b.v)};
}

inline Bytes splat(std::uint8_t value) {
  return {_mm512_set1_epi8(static_cast<char>(value))};
}

inline Bytes or_each(const Bytes& b, std::uint8_t value) {
  return {_mm512_or_si512(b.v, _mm512_set1_epi8(static_cast<char>(value)))};
}

inline Bytes lookup(const Table& table, const Bytes& index) {
  const __m512i t =
      _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  return {_mm512_shuffle_epi8(t, index.v)};
}

inline Bytes low_nibbles(const Bytes& b) {
  return {_mm512_and_si512(b.v, _mm512_set1_epi8(0x0F))};
}

// No byte shift: the 16-bit one, and the bits that come in from the next byte cleared.
inline Bytes high_nibbles(const Bytes& b) {
  return {_mm512_and_si512(_mm512_srli_epi16(b.v, 4), _mm512_set1_epi8(0x0F))};
}

inline Bytes both(const Bytes& a, const Bytes& b) {
  return {_mm512_and_si512(a.v, b.v)};
}

inline Lanes any_bits(const Bytes& b, std::uint8_t bits) {
  return _mm512_test_epi8_mask(b.v, _mm512_set1_epi8(static_cast<char>(bits)));
}

inline Lanes greater(const Bytes& a, const Bytes& b) {
  return _mm512_cmpgt_epu8_mask(a.v, b.v);
}

inline Bytes keep(const Bytes& b, std::uint64_t mask) {
  return {_mm512_maskz_mov_epi8(mask, b.v)};
}

// The place sums straight into 32-bit lanes, four products of a digit and its weight at a
// time (VNNI): a lane takes at most 4 * 9 * 100 = 3600 a block, so that the most blocks a call
// (2^16) stay below 2^31 and nothing needs flushing.
template <unsigned Groups>
struct SumsOf {
  __m512i wide[Groups];
};
using Sums = SumsOf<3>;

template <unsigned Groups>
inline void add_products(SumsOf<Groups>& sums, unsigned g, const Bytes& value,
                         const Bytes& weight) {
  sums.wide[g] = _mm512_dpbusd_epi32(sums.wide[g], value.v, weight.v);
}

template <unsigned Groups>
inline void end_block(SumsOf<Groups>&) {}

template <unsigned Groups>
inline std::uint64_t group_total(SumsOf<Groups>& sums, unsigned g) {
  alignas(64) std::uint32_t lanes[16];
  _mm512_store_si512(lanes, sums.wide[g]);
  std::uint64_t total = 0;
  for (const std::uint32_t lane : lanes) total += lane;
  return total;
}

// The mixed chunk's words of eight digits or more as place sums: in mask registers and byte
// dot products they cost less than the converter's scalar work after the pass. Where all
// words are shorter, the converter's lists cost less than the place sums: 0.94x the time on
// mixed forms.
inline constexpr bool long_words_by_place_sums = true;
// Two blocks classified at once: their chains of steps side by side in 32 registers, the
// plain chunk takes 0.95x the time on uniform numbers and on ten digits (4: no better, and
// none read as short either).
inline constexpr unsigned plain_blocks_at_once = 2;
inline constexpr unsigned short_blocks_at_once = 2;
// Long numbers by a test of the places: one compare into a mask, where the masks take some
// twenty scalar steps (0.99x the time on uniform numbers).
inline constexpr bool long_numbers_by_masks = false;
inline constexpr bool mixed_long_numbers_by_masks = false;
inline constexpr bool has_mixed_chunk = true;
// The plain chunk's ten-digit numbers against the limit digit by digit, which costs less here
// than the masks and the lists.
inline constexpr bool ten_digits_by_limit = true;

// The plain chunk as GCC orders it: scheduled before registers are given, it took 1.05x the
// time on ten digits.
#define CONSOLE_RUN_SCHEDULE_PLAIN_CHUNK 0
// And the mixed chunk: scheduled, by the lists it took 1.05x the time on mixed forms (by place
// sums, 1.03x, bench/README.md).
#define CONSOLE_RUN_SCHEDULE_MIXED_CHUNK 0
#include "run_total.inc"

}  // namespace
}  // namespace console::detail::avx512

CONSOLE_RUN_TARGET_END

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.avx512bw && f.avx512vbmi && f.avx512vnni && f.bmi && f.bmi2 && f.popcnt;
}
}  // namespace

const RunKernel avx512_kernel{"avx512", runs_on, avx512::scan_total, avx512::has_mixed_chunk,
                              avx512::long_words_by_place_sums};
}  // namespace console::detail

#endif
