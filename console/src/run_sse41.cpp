// The run kernel's layer for SSE4.1 (with POPCNT): a block in four 16-byte vectors.

#include "run_kernel.hpp"

#if CONSOLE_RUN_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "whole_grammar.hpp"

// Everything from here is compiled for SSE4.1 and POPCNT alone, and called only where the CPU
// has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1,popcnt")
#endif

namespace console::detail::sse41 {
namespace {

struct Bytes {
  __m128i v[4];
};
struct Lanes {
  __m128i v[4];
};
struct Ahead {
  __m128i v;
};
struct AheadLanes {
  __m128i v;
};
using Table = std::uint8_t[16];

inline __m128i load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline Bytes load_block(const char* p) {
  return {{load(p), load(p + 16), load(p + 32), load(p + 48)}};
}

inline Ahead load_ahead(const char* p) {
  return {load(p)};
}

inline __m128i in_range(__m128i c, std::uint8_t low, std::uint8_t span) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(span))), d);
}

inline Lanes in_range(const Bytes& c, std::uint8_t low, std::uint8_t span) {
  Lanes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = in_range(c.v[i], low, span);
  return r;
}

inline Lanes equal(const Bytes& c, std::uint8_t value) {
  Lanes r;
  for (unsigned i = 0; i < 4; ++i)
    r.v[i] = _mm_cmpeq_epi8(c.v[i], _mm_set1_epi8(static_cast<char>(value)));
  return r;
}

inline Lanes either(const Lanes& a, const Lanes& b) {
  Lanes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = _mm_or_si128(a.v[i], b.v[i]);
  return r;
}

inline std::uint64_t bits(const Lanes& l) {
  std::uint64_t m = 0;
  for (unsigned i = 0; i < 4; ++i) {
    m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(l.v[i]))} << (16 * i);
  }
  return m;
}

inline std::uint64_t sparse_bits(const Lanes& l) {
  return bits(l);
}

inline bool all(const Lanes& l) {
  const __m128i both = _mm_and_si128(_mm_and_si128(l.v[0], l.v[1]), _mm_and_si128(l.v[2], l.v[3]));
  return _mm_movemask_epi8(both) == 0xFFFF;
}

inline AheadLanes ahead_in_range(const Ahead& a, std::uint8_t low, std::uint8_t span) {
  return {in_range(a.v, low, span)};
}

inline unsigned ahead_bits(const AheadLanes& l) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(l.v));
}

inline Bytes positions() {
  const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  Bytes r;
  for (unsigned i = 0; i < 4; ++i)
    r.v[i] = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(16 * i)));
  return r;
}

inline Ahead ahead_positions() {
  return {_mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79)};
}

inline Bytes or_where(const Lanes& l, const Bytes& b) {
  Bytes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = _mm_or_si128(l.v[i], b.v[i]);
  return r;
}

inline Ahead or_where(const AheadLanes& l, const Ahead& a) {
  return {_mm_or_si128(l.v, a.v)};
}

inline Bytes min(const Bytes& a, const Bytes& b) {
  Bytes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = _mm_min_epu8(a.v[i], b.v[i]);
  return r;
}

inline Ahead min(const Ahead& a, const Ahead& b) {
  return {_mm_min_epu8(a.v, b.v)};
}

template <int S>
inline Bytes shift_in(const Bytes& b, const Ahead& a) {
  Bytes r;
  for (unsigned i = 0; i < 3; ++i) r.v[i] = _mm_alignr_epi8(b.v[i + 1], b.v[i], S);
  r.v[3] = _mm_alignr_epi8(a.v, b.v[3], S);
  return r;
}

template <int S>
inline Ahead shift_in(const Ahead& a) {
  return {_mm_alignr_epi8(_mm_set1_epi8(-1), a.v, S)};
}

inline Bytes minus(const Bytes& a, const Bytes& b) {
  Bytes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = _mm_sub_epi8(a.v[i], b.v[i]);
  return r;
}

inline Bytes splat(std::uint8_t value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  return {{v, v, v, v}};
}

inline Bytes lookup(const Table& table, const Bytes& index) {
  const __m128i t = load(table);
  Bytes r;
  for (unsigned i = 0; i < 4; ++i) r.v[i] = _mm_shuffle_epi8(t, index.v[i]);
  return r;
}

// 0xFF in each byte whose bit is set in the 16 bits of `mask`.
inline __m128i bytes_of(unsigned mask) {
  const __m128i spread =
      _mm_shuffle_epi8(_mm_set1_epi16(static_cast<short>(mask)),
                       _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

inline Bytes keep(const Bytes& b, std::uint64_t mask) {
  Bytes r;
  for (unsigned i = 0; i < 4; ++i) {
    r.v[i] = _mm_and_si128(b.v[i], bytes_of(static_cast<unsigned>(mask >> (16 * i)) & 0xFFFF));
  }
  return r;
}

// The place sums in signed 16-bit lanes (pairs of products, maddubs), flushed to 32 bits
// before a lane can pass 32767: a block adds at most 990 to a lane from each of its four
// vectors, a digit pair's 9 * 100 + 9 * 10.
struct Sums {
  __m128i narrow[3];
  __m128i wide[3];
  unsigned blocks;
};
constexpr unsigned blocks_a_flush = 8;

inline void add_products(Sums& sums, unsigned g, const Bytes& value, const Bytes& weight) {
  for (unsigned i = 0; i < 4; ++i) {
    sums.narrow[g] = _mm_add_epi16(sums.narrow[g], _mm_maddubs_epi16(value.v[i], weight.v[i]));
  }
}

inline void flush(Sums& sums) {
  for (unsigned g = 0; g < 3; ++g) {
    sums.wide[g] = _mm_add_epi32(sums.wide[g], _mm_madd_epi16(sums.narrow[g], _mm_set1_epi16(1)));
    sums.narrow[g] = _mm_setzero_si128();
  }
  sums.blocks = 0;
}

inline void end_block(Sums& sums) {
  if (++sums.blocks == blocks_a_flush) flush(sums);
}

inline std::uint64_t group_total(Sums& sums, unsigned g) {
  if (sums.blocks != 0) flush(sums);
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums.wide[g]);
  return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// Without BMI2, the portable joins.
inline std::uint32_t gather_nibbles(std::uint64_t x) {
  return join_nibbles(x);
}

inline std::uint32_t gather_octal(std::uint64_t x) {
  return join_octal(x);
}

// The bit counts, by the target's own instructions: bsf and bsr, of a word that is not 0,
// without BMI's tzcnt; popcnt.
inline unsigned lowest_bit(std::uint64_t x) {
  return static_cast<unsigned>(__builtin_ctzll(x));
}

inline unsigned highest_bit(std::uint64_t x) {
  return 63u ^ static_cast<unsigned>(__builtin_clzll(x));
}

inline unsigned count_ones(std::uint64_t x) {
  return static_cast<unsigned>(_mm_popcnt_u64(x));
}

// bsf has no answer for 0: the first mark as the bit at 8 times its byte's place, behind a
// bit at 63 for none, so that one more than the lowest bit's place, over 8, is the byte.
inline unsigned first_marked_byte(std::uint64_t marks) {
  return (lowest_bit(marks >> 7 | 1ULL << 63) + 1) / 8;
}

#include "run_total.inc"

}  // namespace
}  // namespace console::detail::sse41

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace console::detail {
namespace {
bool runs_on(const CpuFeatures& f) {
  return f.sse41 && f.popcnt;
}
}  // namespace

const RunKernel sse41_kernel{"sse4.1", runs_on, sse41::scan_total};
}  // namespace console::detail

#endif
