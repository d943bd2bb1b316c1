// SPDX-License-Identifier: MIT
#pragma once

// The amplitude factor of a level in decibels below full scale, a =
// 10^(-level / 20), on wide fractions and as a double: a is irrational for
// every level that is not a whole multiple of 20 dB, so the correctly
// rounded samples need it far beyond a double. Integer arithmetic only: the
// same bits on every host.

#include <cstdint>

#include "numeric/big_int.h"
#include "numeric/wide_real.h"

// Levels in millionths of a dB: 20 dB is a factor of ten.
inline constexpr std::uint64_t MICRO_DECIBELS_PER_DECADE = 20'000'000;
// The largest level decibel_amplitude takes (268 dB; the tone goes to 200).
inline constexpr std::uint64_t DECIBEL_LEVEL_LIMIT = std::uint64_t{1} << 28;

namespace level_detail {

// The widest fraction the constants serve.
inline constexpr int MAX_BITS = 512;
// floor(log2(10) / 4 * 2^512) and floor(ln 2 * 2^512), most significant word
// first; the first Bits / 64 words are floor(... * 2^Bits). Computed with
// mpmath at 2000 bits; the tests recompute them with MPFR.
inline constexpr std::uint64_t LOG2_10_QUARTER[MAX_BITS / 64] = {
    0xD49A784BCD1B8AFE, 0x492BF6FF4DAFDB4C, 0xD96C55FE37B3AD4E, 0x91B6AC8082E7859D,
    0x06650FDE9DD51F3A, 0x3E24BEAB63AD0BD6, 0x1435EE480565CA54, 0xCFF162CD4F603381,
};
inline constexpr std::uint64_t LN2[MAX_BITS / 64] = {
    0xB17217F7D1CF79AB, 0xC9E3B39803F2F6AF, 0x40F343267298B62D, 0x8A0D175B8BAAFA2B,
    0xE7B876206DEBAC98, 0x559552FB4AFA1B10, 0xED2EAE35C1382144, 0x27573B291169B825,
};
// t = level log2(10) / 20 = level (log2(10) / 4) / DIVISOR, in millionths.
inline constexpr std::uint64_t DIVISOR = MICRO_DECIBELS_PER_DECADE / 4;

constexpr double power_of_two(int e) {
  double p = 1;
  for (; e > 0; --e) p *= 2;
  for (; e < 0; ++e) p /= 2;
  return p;
}
// ln2^(K+1) / (K+1)!, the first term the exponential's series leaves out,
// in doubles (K+1 roundings of 2^-53 each, far inside the margins).
inline constexpr double LN2_DOUBLE_BOUND = 0.6931472;
constexpr double exponential_left_out(int k) {
  double t = 1;
  for (int i = 1; i <= k + 1; ++i) t = t * LN2_DOUBLE_BOUND / i;
  return t;
}
// Series steps: the term left out below 2^-(Bits + 2).
template <int Bits>
constexpr int series_terms() {
  int k = 1;
  while (exponential_left_out(k) >= power_of_two(-(Bits + 2))) ++k;
  return k;
}

// The relative error bound of decibel_amplitude<Bits>, from the derivation
// in level.cc; one unit is 2^-Bits.
template <int Bits>
constexpr double error_bound() {
  constexpr double UNIT = power_of_two(-Bits);
  constexpr double MULTIPLY = 2.0 * (Bits / 64);  // a truncated product is short by less than this
  // 1. t~ short of t by less than LIMIT / DIVISOR + 1 units; g = f ln 2 short
  //    by that times ln 2, and by 1 + MULTIPLY units more.
  constexpr double argument =
      (static_cast<double>(DECIBEL_LEVEL_LIMIT) / DIVISOR + 1) * LN2_DOUBLE_BOUND + 1 + MULTIPLY;
  // 2. The shortfall's error, step by step from the innermost: E' < (MULTIPLY
  //    + g E) / d + 1 with g < ln 2 and d = n + 1.
  double e = 0;
  for (int n = series_terms<Bits>() - 1; n >= 0; --n) e = (MULTIPLY + LN2_DOUBLE_BOUND * e) / (n + 1) + 1;
  // 3. Against e^-g >= 1/2: the evaluation and the series left out.
  const double evaluation = 2 * (e * UNIT + exponential_left_out(series_terms<Bits>()));
  return (argument * UNIT + evaluation) * (1 + 0x1p-40);
}

}  // namespace level_detail

// a = 10^(-level / (20 10^6)) for level <= DECIBEL_LEVEL_LIMIT millionths of
// a dB, within DECIBEL_AMPLITUDE_ERROR<Bits> of the exact value, relative.
template <int Bits>
WideReal<Bits> decibel_amplitude(std::uint64_t level_micro);

template <int Bits>
inline constexpr double DECIBEL_AMPLITUDE_ERROR = level_detail::power_of_two(7 - Bits);
static_assert(level_detail::error_bound<128>() <= DECIBEL_AMPLITUDE_ERROR<128>);
static_assert(level_detail::error_bound<256>() <= DECIBEL_AMPLITUDE_ERROR<256>);
static_assert(level_detail::error_bound<512>() <= DECIBEL_AMPLITUDE_ERROR<512>);

// a as a double: the 256-bit value truncated to 53 bits, so within
// DECIBEL_AMPLITUDE_DOUBLE_ERROR of a, relative (2^-52 for the truncation,
// and the wide value's 2^-249).
double decibel_amplitude_double(std::uint64_t level_micro);
inline constexpr double DECIBEL_AMPLITUDE_DOUBLE_ERROR = 0x1.01p-52;
static_assert(0x1p-52 + DECIBEL_AMPLITUDE_ERROR<256> * 2 <= DECIBEL_AMPLITUDE_DOUBLE_ERROR);

extern template WideReal<128> decibel_amplitude<128>(std::uint64_t);
extern template WideReal<256> decibel_amplitude<256>(std::uint64_t);
extern template WideReal<512> decibel_amplitude<512>(std::uint64_t);
