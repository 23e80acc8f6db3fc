// The run kernel's layer for AVX2 (with BMI, BMI2 and POPCNT): a block in two 32-byte vectors.

#include "run_kernel.hpp"

#if CONSOLE_RUN_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "whole_grammar.hpp"

// Everything from here is compiled for AVX2, BMI, BMI2 and POPCNT alone, and called only where the
// CPU has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

namespace console::detail::avx2 {
namespace {

struct Bytes {
  __m256i v[2];
};
struct Lanes {
  __m256i v[2];
};
struct Ahead {
  __m128i v;
};
struct AheadLanes {
  __m128i v;
};
using Table = std::uint8_t[16];

inline __m256i load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline Bytes load_block(const char* p) {
  return {{load(p), load(p + 32)}};
}

inline Ahead load_ahead(const char* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}

inline __m256i in_range(__m256i c, std::uint8_t low, std::uint8_t span) {
  const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8(static_cast<char>(low)));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(span))), d);
}

inline Lanes in_range(const Bytes& c, std::uint8_t low, std::uint8_t span) {
  return {{in_range(c.v[0], low, span), in_range(c.v[1], low, span)}};
}

inline Lanes equal(const Bytes& c, std::uint8_t value) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  return {{_mm256_cmpeq_epi8(c.v[0], v), _mm256_cmpeq_epi8(c.v[1], v)}};
}

inline Lanes either(const Lanes& a, const Lanes& b) {
  return {{_mm256_or_si256(a.v[0], b.v[0]), _mm256_or_si256(a.v[1], b.v[1])}};
}

inline std::uint64_t bits(const Lanes& l) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(l.v[0]))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(l.v[1]))} << 32;
}

inline std::uint64_t sparse_bits(const Lanes& l) {
  return bits(l);
}

inline bool all(const Lanes& l) {
  return _mm256_movemask_epi8(_mm256_and_si256(l.v[0], l.v[1])) == -1;
}

inline AheadLanes ahead_in_range(const Ahead& a, std::uint8_t low, std::uint8_t span) {
  const __m128i d = _mm_sub_epi8(a.v, _mm_set1_epi8(static_cast<char>(low)));
  return {_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(span))), d)};
}

inline unsigned ahead_bits(const AheadLanes& l) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(l.v));
}

inline Bytes positions() {
  const __m256i first =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  return {{first, _mm256_add_epi8(first, _mm256_set1_epi8(32))}};
}

inline Ahead ahead_positions() {
  return {_mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79)};
}

inline Bytes or_where(const Lanes& l, const Bytes& b) {
  return {{_mm256_or_si256(l.v[0], b.v[0]), _mm256_or_si256(l.v[1], b.v[1])}};
}

inline Ahead or_where(const AheadLanes& l, const Ahead& a) {
  return {_mm_or_si128(l.v, a.v)};
}

inline Bytes min(const Bytes& a, const Bytes& b) {
  return {{_mm256_min_epu8(a.v[0], b.v[0]), _mm256_min_epu8(a.v[1], b.v[1])}};
}

inline Ahead min(const Ahead& a, const Ahead& b) {
  return {_mm_min_epu8(a.v, b.v)};
}

// A 32-byte vector shifts within its two halves, so the bytes that come into each half are
// the next half's.
template <int S>
inline Bytes shift_in(const Bytes& b, const Ahead& a) {
  const __m256i ahead = _mm256_castsi128_si256(a.v);
  return {{_mm256_alignr_epi8(_mm256_permute2x128_si256(b.v[0], b.v[1], 0x21), b.v[0], S),
           _mm256_alignr_epi8(_mm256_permute2x128_si256(b.v[1], ahead, 0x21), b.v[1], S)}};
}

template <int S>
inline Ahead shift_in(const Ahead& a) {
  return {_mm_alignr_epi8(_mm_set1_epi8(-1), a.v, S)};
}

inline Bytes minus(const Bytes& a, const Bytes& b) {
  return {{_mm256_sub_epi8(a.v[0], b.v[0]), _mm256_sub_epi8(a.v[1], b.v[1])}};
}

inline Bytes splat(std::uint8_t value) {
  const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
  return {{v, v}};
}

inline Bytes lookup(const Table& table, const Bytes& index) {
  const __m256i t =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  return {{_mm256_shuffle_epi8(t, index.v[0]), _mm256_shuffle_epi8(t, index.v[1])}};
}

// 0xFF in each byte whose bit is set in the 32 bits of `mask`.
inline __m256i bytes_of(std::uint32_t mask) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                           2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

inline Bytes keep(const Bytes& b, std::uint64_t mask) {
  return {{_mm256_and_si256(b.v[0], bytes_of(static_cast<std::uint32_t>(mask))),
           _mm256_and_si256(b.v[1], bytes_of(static_cast<std::uint32_t>(mask >> 32)))}};
}

// The place sums in signed 16-bit lanes, as the SSE4.1 layer keeps them, with two vectors a
// block: at most 1980 a lane a block.
struct Sums {
  __m256i narrow[3];
  __m256i wide[3];
  unsigned blocks;
};
constexpr unsigned blocks_a_flush = 16;

inline void add_products(Sums& sums, unsigned g, const Bytes& value, const Bytes& weight) {
  const __m256i both = _mm256_add_epi16(_mm256_maddubs_epi16(value.v[0], weight.v[0]),
                                        _mm256_maddubs_epi16(value.v[1], weight.v[1]));
  sums.narrow[g] = _mm256_add_epi16(sums.narrow[g], both);
}

inline void flush(Sums& sums) {
  for (unsigned g = 0; g < 3; ++g) {
    sums.wide[g] =
        _mm256_add_epi32(sums.wide[g], _mm256_madd_epi16(sums.narrow[g], _mm256_set1_epi16(1)));
    sums.narrow[g] = _mm256_setzero_si256();
  }
  sums.blocks = 0;
}

inline void end_block(Sums& sums) {
  if (++sums.blocks == blocks_a_flush) flush(sums);
}

inline std::uint64_t group_total(Sums& sums, unsigned g) {
  if (sums.blocks != 0) flush(sums);
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums.wide[g]);
  std::uint64_t total = 0;
  for (const std::uint32_t lane : lanes) total += lane;
  return total;
}

inline std::uint32_t gather_nibbles(std::uint64_t x) {
  return static_cast<std::uint32_t>(_pext_u64(x, 0x0F0F0F0F0F0F0F0F));
}

inline std::uint32_t gather_octal(std::uint64_t x) {
  return static_cast<std::uint32_t>(_pext_u64(x, 0x0707070707070707));
}

// The bit counts, by the target's own instructions (tzcnt, bsr, popcnt).
inline unsigned lowest_bit(std::uint64_t x) {
  return static_cast<unsigned>(_tzcnt_u64(x));
}

inline unsigned highest_bit(std::uint64_t x) {
  return 63u ^ static_cast<unsigned>(__builtin_clzll(x));
}

inline unsigned count_ones(std::uint64_t x) {
  return static_cast<unsigned>(_mm_popcnt_u64(x));
}

// tzcnt gives 64 for 0.
inline unsigned first_marked_byte(std::uint64_t marks) {
  return lowest_bit(marks) / 8;
}

#include "run_total.inc"

}  // namespace
}  // namespace console::detail::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.avx2 && f.bmi && f.bmi2 && f.popcnt;
}
}  // namespace

const RunKernel avx2_kernel{"avx2", runs_on, avx2::scan_total};
}  // namespace console::detail

#endif
