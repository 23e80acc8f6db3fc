// The run kernel for SSE4.1: four 16-byte vectors a block.

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "run_kernel.hpp"
#include "whole_grammar.hpp"

// Everything from here is compiled for SSE4.1 alone, and called only where the CPU has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif

namespace console::detail::sse41 {
namespace {

inline __m128i load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline std::uint64_t bits(__m128i v, unsigned i) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * i);
}

// 0xFF in each byte that is a decimal digit.
inline __m128i digit_bytes(__m128i c) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
}

inline __m128i space_bytes(__m128i c) {
  const __m128i t = _mm_sub_epi8(c, _mm_set1_epi8('\t'));
  return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(4)), t),
                      _mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
}

// The masks of the 64 bytes at `p`: one test says whether there is anything but digits and
// white space, and only then are the white space and the plus signs put into masks.
inline void classify_vectors(const __m128i (&c)[4], Masks& m) {
  __m128i spaces[4];
  __m128i usual = _mm_set1_epi8(-1);
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i digit = digit_bytes(c[i]);
    spaces[i] = space_bytes(c[i]);
    usual = _mm_and_si128(usual, _mm_or_si128(digit, spaces[i]));
    m.digits |= bits(digit, i);
    m.zeros |= bits(_mm_cmpeq_epi8(c[i], _mm_set1_epi8('0')), i);
  }
  m.plain = _mm_movemask_epi8(usual) == 0xFFFF;
  if (m.plain) {
    m.spaces = ~m.digits;
    return;
  }
  for (unsigned i = 0; i < 4; ++i) {
    m.spaces |= bits(spaces[i], i);
    m.pluses |= bits(_mm_cmpeq_epi8(c[i], _mm_set1_epi8('+')), i);
  }
}

inline Masks classify(const char* p) {
  const __m128i c[4] = {load(p), load(p + 16), load(p + 32), load(p + 48)};
  Masks m{};
  classify_vectors(c, m);
  return m;
}

// Two words at a time with multiply-add instructions: digit pairs times 10 and 1, then pairs
// of those times 100 and 1, then the two halves of each word. Writes `n` rounded up to even.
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
  for (unsigned i = 0; i < k; ++i) mask &= mask - 1;
  return static_cast<unsigned>(__builtin_ctzll(mask));
}

// A block's digits and their places: how many digits follow each in its run.
struct Places {
  __m128i value[4];  // each byte minus '0'
  __m128i place[4];  // the digits that follow it; 0xFF for no digit
};

// Each byte's place in the block and its look-ahead, 0 to 79.
inline __m128i positions(unsigned i) {
  const auto first = static_cast<char>(16 * i);
  return _mm_add_epi8(_mm_set1_epi8(first),
                      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// next[i] holds for each byte the place of the first byte at or after it that is no digit;
// one step takes the smaller of that and the same `S` bytes on.
template <int S>
inline void suffix_minimum_step(__m128i (&next)[5]) {
  for (unsigned i = 0; i < 4; ++i) {
    next[i] = _mm_min_epu8(next[i], _mm_alignr_epi8(next[i + 1], next[i], S));
  }
  next[4] = _mm_min_epu8(next[4], _mm_alignr_epi8(_mm_set1_epi8(-1), next[4], S));
}

inline Places classify_places(const char* p, Masks& m) {
  const __m128i c[4] = {load(p), load(p + 16), load(p + 32), load(p + 48)};
  const __m128i ahead = digit_bytes(load(p + 64));
  m = Masks{};
  classify_vectors(c, m);
  m.ahead = bits(ahead, 0);
  Places places;
  // The place of each byte that is no digit, and 0xFF for a digit; four doubling steps make
  // it the place of the next byte that is no digit, as far as 15 bytes on, which the 16
  // bytes of look-ahead hold for every byte of the block.
  __m128i next[5];
  for (unsigned i = 0; i < 4; ++i) {
    places.value[i] = _mm_sub_epi8(c[i], _mm_set1_epi8('0'));
    next[i] = _mm_or_si128(digit_bytes(c[i]), positions(i));
  }
  next[4] = _mm_or_si128(ahead, positions(4));
  suffix_minimum_step<1>(next);
  suffix_minimum_step<2>(next);
  suffix_minimum_step<4>(next);
  suffix_minimum_step<8>(next);
  for (unsigned i = 0; i < 4; ++i) {
    // The digits after a digit: the place of the next one that is none, less its own and
    // one; for a byte that is no digit, 0xFF.
    const __m128i place = _mm_sub_epi8(_mm_sub_epi8(next[i], positions(i)), _mm_set1_epi8(1));
    places.place[i] = place;
    m.long_digits |= bits(_mm_cmpeq_epi8(_mm_max_epu8(place, _mm_set1_epi8(9)), place), i);
  }
  m.long_digits &= m.digits;
  return places;
}

// The place sums in 16-bit lanes, one for each group of three places (1, 10 and 100 times
// 10^0, 10^3 and 10^6), flushed to 32 bits before a lane can pass 32767: a block adds at most
// 990 to a lane from each of its four vectors.
struct Sums {
  __m128i narrow[3];
  __m128i wide[3];
  unsigned blocks;
};
constexpr unsigned blocks_a_flush = 8;

inline void flush(Sums& sums) {
  for (unsigned g = 0; g < 3; ++g) {
    sums.wide[g] = _mm_add_epi32(sums.wide[g], _mm_madd_epi16(sums.narrow[g], _mm_set1_epi16(1)));
    sums.narrow[g] = _mm_setzero_si128();
  }
  sums.blocks = 0;
}

// 0xFF in each byte whose bit is set in the 16 bits of `mask`.
inline __m128i bytes_of(unsigned mask) {
  const __m128i spread =
      _mm_shuffle_epi8(_mm_set1_epi16(static_cast<short>(mask)),
                       _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

inline void add_places(const Places& places, std::uint64_t counted, Sums& sums) {
  // The weight of a digit by its place, one table for each group; the tenth place (a
  // ten-digit number's first digit) and those beyond have none.
  const __m128i weights[3] = {
      _mm_setr_epi8(1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      _mm_setr_epi8(0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
      _mm_setr_epi8(0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0),
  };
  for (unsigned i = 0; i < 4; ++i) {
    __m128i value = places.value[i];
    if (counted != ~0ULL) {
      value = _mm_and_si128(value, bytes_of(static_cast<unsigned>(counted >> (16 * i)) & 0xFFFF));
    }
    for (unsigned g = 0; g < 3; ++g) {
      const __m128i weight = _mm_shuffle_epi8(weights[g], places.place[i]);
      sums.narrow[g] = _mm_add_epi16(sums.narrow[g], _mm_maddubs_epi16(value, weight));
    }
  }
  if (++sums.blocks == blocks_a_flush) flush(sums);
}

inline std::uint64_t lanes_total(__m128i v) {
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

inline std::uint64_t total_of(Sums& sums) {
  flush(sums);
  return lanes_total(sums.wide[0]) + 1000 * lanes_total(sums.wide[1]) +
         1000000 * lanes_total(sums.wide[2]);
}

#include "run_scan.inc"

}  // namespace
}  // namespace console::detail::sse41

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace console::detail {
namespace {
bool supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}
}  // namespace

const RunKernel sse41_kernel{"sse4.1", supported, sse41::scan_values, sse41::scan_total};
}  // namespace console::detail
