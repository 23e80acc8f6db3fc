// The run kernel for AVX2 (with BMI2): two 32-byte vectors a block.

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "run_kernel.hpp"
#include "whole_grammar.hpp"

// Everything from here is compiled for AVX2 and BMI2 alone, and called only where the CPU
// has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif

namespace console::detail::avx2 {
namespace {

inline __m256i load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline std::uint64_t bits(__m256i v, unsigned i) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(v))) << (32 * i);
}

// 0xFF in each byte that is a decimal digit.
inline __m256i digit_bytes(__m256i c) {
  const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
}

inline __m256i space_bytes(__m256i c) {
  const __m256i t = _mm256_sub_epi8(c, _mm256_set1_epi8('\t'));
  return _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(4)), t),
                         _mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')));
}

// The masks of the 64 bytes: one test says whether there is anything but digits and white
// space, and only then are the white space and the plus signs put into masks.
inline void classify_vectors(const __m256i (&c)[2], Masks& m) {
  __m256i spaces[2];
  __m256i usual = _mm256_set1_epi8(-1);
  for (unsigned i = 0; i < 2; ++i) {
    const __m256i digit = digit_bytes(c[i]);
    spaces[i] = space_bytes(c[i]);
    usual = _mm256_and_si256(usual, _mm256_or_si256(digit, spaces[i]));
    m.digits |= bits(digit, i);
    m.zeros |= bits(_mm256_cmpeq_epi8(c[i], _mm256_set1_epi8('0')), i);
  }
  m.plain = _mm256_movemask_epi8(usual) == -1;
  if (m.plain) {
    m.spaces = ~m.digits;
    return;
  }
  for (unsigned i = 0; i < 2; ++i) {
    m.spaces |= bits(spaces[i], i);
    m.pluses |= bits(_mm256_cmpeq_epi8(c[i], _mm256_set1_epi8('+')), i);
  }
}

inline Masks classify(const char* p) {
  const __m256i c[2] = {load(p), load(p + 32)};
  Masks m{};
  classify_vectors(c, m);
  return m;
}

// Four words at a time, as the SSE4.1 kernel converts two. Writes `n` rounded up to four.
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

// A block's digits and their places: how many digits follow each in its run.
struct Places {
  __m256i value[2];  // each byte minus '0'
  __m256i place[2];  // the digits that follow it; 0xFF for no digit
};

inline __m256i positions(unsigned i) {
  const auto first = static_cast<char>(32 * i);
  return _mm256_add_epi8(
      _mm256_set1_epi8(first),
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
}

// As in the SSE4.1 kernel: for each byte, the place of the first byte at or after it that is
// no digit; one step takes the smaller of that and the same `S` bytes on. A 32-byte vector
// shifts within its two halves, so the bytes that come in are the next half's.
template <int S>
inline void suffix_minimum_step(__m256i (&next)[2], __m128i& ahead) {
  const __m256i with_ahead = _mm256_castsi128_si256(ahead);
  const __m256i on0 =
      _mm256_alignr_epi8(_mm256_permute2x128_si256(next[0], next[1], 0x21), next[0], S);
  const __m256i on1 =
      _mm256_alignr_epi8(_mm256_permute2x128_si256(next[1], with_ahead, 0x21), next[1], S);
  ahead = _mm_min_epu8(ahead, _mm_alignr_epi8(_mm_set1_epi8(-1), ahead, S));
  next[0] = _mm256_min_epu8(next[0], on0);
  next[1] = _mm256_min_epu8(next[1], on1);
}

inline Places classify_places(const char* p, Masks& m) {
  const __m256i c[2] = {load(p), load(p + 32)};
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64));
  const __m128i ad = _mm_sub_epi8(a, _mm_set1_epi8('0'));
  const __m128i ahead_digits = _mm_cmpeq_epi8(_mm_min_epu8(ad, _mm_set1_epi8(9)), ad);
  m = Masks{};
  classify_vectors(c, m);
  m.ahead = static_cast<unsigned>(_mm_movemask_epi8(ahead_digits));
  Places places;
  __m256i next[2];
  for (unsigned i = 0; i < 2; ++i) {
    places.value[i] = _mm256_sub_epi8(c[i], _mm256_set1_epi8('0'));
    next[i] = _mm256_or_si256(digit_bytes(c[i]), positions(i));
  }
  __m128i ahead = _mm_or_si128(
      ahead_digits, _mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79));
  suffix_minimum_step<1>(next, ahead);
  suffix_minimum_step<2>(next, ahead);
  suffix_minimum_step<4>(next, ahead);
  suffix_minimum_step<8>(next, ahead);
  for (unsigned i = 0; i < 2; ++i) {
    const __m256i place =
        _mm256_sub_epi8(_mm256_sub_epi8(next[i], positions(i)), _mm256_set1_epi8(1));
    places.place[i] = place;
    m.long_digits |= bits(_mm256_cmpeq_epi8(_mm256_max_epu8(place, _mm256_set1_epi8(9)), place), i);
  }
  m.long_digits &= m.digits;
  return places;
}

// As in the SSE4.1 kernel, with two vectors a block: at most 1980 a lane a block.
struct Sums {
  __m256i narrow[3];
  __m256i wide[3];
  unsigned blocks;
};
constexpr unsigned blocks_a_flush = 16;

inline void flush(Sums& sums) {
  for (unsigned g = 0; g < 3; ++g) {
    sums.wide[g] =
        _mm256_add_epi32(sums.wide[g], _mm256_madd_epi16(sums.narrow[g], _mm256_set1_epi16(1)));
    sums.narrow[g] = _mm256_setzero_si256();
  }
  sums.blocks = 0;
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

inline void add_places(const Places& places, std::uint64_t counted, Sums& sums) {
  const __m256i weights[3] = {
      _mm256_setr_epi8(1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0),
      _mm256_setr_epi8(0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0,
                       0, 0, 0, 0, 0, 0, 0, 0),
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 1, 10, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 10,
                       100, 0, 0, 0, 0, 0, 0, 0),
  };
  for (unsigned i = 0; i < 2; ++i) {
    __m256i value = places.value[i];
    if (counted != ~0ULL) {
      value = _mm256_and_si256(value, bytes_of(static_cast<std::uint32_t>(counted >> (32 * i))));
    }
    for (unsigned g = 0; g < 3; ++g) {
      const __m256i weight = _mm256_shuffle_epi8(weights[g], places.place[i]);
      sums.narrow[g] = _mm256_add_epi16(sums.narrow[g], _mm256_maddubs_epi16(value, weight));
    }
  }
  if (++sums.blocks == blocks_a_flush) flush(sums);
}

inline std::uint64_t lanes_total(__m256i v) {
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
  std::uint64_t total = 0;
  for (const std::uint32_t lane : lanes) total += lane;
  return total;
}

inline std::uint64_t total_of(Sums& sums) {
  flush(sums);
  return lanes_total(sums.wide[0]) + 1000 * lanes_total(sums.wide[1]) +
         1000000 * lanes_total(sums.wide[2]);
}

#include "run_scan.inc"

}  // namespace
}  // namespace console::detail::avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace console::detail {
namespace {
bool supported() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
}  // namespace

const RunKernel avx2_kernel{"avx2", supported, avx2::scan_values, avx2::scan_total};
}  // namespace console::detail
