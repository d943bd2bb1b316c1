// SPDX-License-Identifier: MIT
#pragma once

// sin(pi x) for an exact rational x, on wide fractions: the accurate path of
// the ideal tone, for the samples the double-precision test leaves in doubt.
// Integer arithmetic only, so the bits are the same on every host. One
// template for every width (128, 256 and 512 bits are built), so that a
// value still too close to a rounding point can be computed again wider.

#include <cstdint>

#include "numeric/big_int.h"
#include "numeric/wide_real.h"

namespace sinpi_accurate_detail {

// The widest fraction the constants below serve.
inline constexpr int MAX_BITS = 512;

// floor(pi/4 * 2^512), most significant word first; floor(pi/4 * 2^Bits)
// is its first Bits / 64 words. Computed with mpmath at 2000 bits; the
// tests recompute them with MPFR.
inline constexpr std::uint64_t QUARTER_PI[MAX_BITS / 64] = {
    0xC90FDAA22168C234, 0xC4C6628B80DC1CD1, 0x29024E088A67CC74, 0x020BBEA63B139B22,
    0x514A08798E3404DD, 0xEF9519B3CD3A431B, 0x302B0A6DF25F1437, 0x4FE1356D6D51C245,
};

// The number of series steps for a width: the first term left out, z^(K+1)
// / (2K+2)! with z <= (pi/4)^2, below 2^-(Bits + 2) of cos r >= 0.7071 and
// of sin r / r >= 0.9003 (the sine's term, z^(K+1) / (2K+3)!, is smaller
// still).
inline constexpr double Z_MAX = 0.61685027507;  // (pi/4)^2 = 0.616850275068...
inline constexpr double COSINE_MIN = 0.70710678;
inline constexpr double SINE_RATIO_MIN = 0.90031631;  // sin(pi/4) / (pi/4)
constexpr double power_of_two(int e) {
  double p = 1;
  for (; e > 0; --e) p *= 2;
  for (; e < 0; ++e) p /= 2;
  return p;
}
// z^(K+1) / (2K+2)!, in doubles: each of the 2K+2 operations rounds by
// relative 2^-53, far less than the margin of the comparisons.
constexpr double cosine_left_out(int k) {
  double t = 1;
  for (int i = 1; i <= k + 1; ++i) t = t * Z_MAX / ((2.0 * i - 1) * (2.0 * i));
  return t;
}
template <int Bits>
constexpr int series_terms() {
  int k = 1;
  while (cosine_left_out(k) / COSINE_MIN >= power_of_two(-(Bits + 2))) ++k;
  return k;
}

// The relative error bound of sinpi_accurate<Bits>, from the derivation in
// sinpi_accurate.cc (one unit is 2^-Bits, WORDS = Bits / 64):
template <int Bits>
constexpr double error_bound() {
  constexpr double UNIT = power_of_two(-Bits);
  constexpr double WORDS = Bits / 64;
  constexpr double MULTIPLY = 2 * WORDS;  // a truncated product is short by less than this
  // 1. The argument r~ = pi u~: u~ truncated to Bits bits from its leading
  //    one (2 units of 1/2), floor(pi/4) (1 unit of 0.785), their product (a
  //    truncated product of a value >= 0.39).
  constexpr double rho = 2 * UNIT / 0.5 + UNIT / 0.785 + MULTIPLY * UNIT / 0.39;
  // 2. The series left out.
  constexpr double truncation = cosine_left_out(series_terms<Bits>()) / COSINE_MIN;
  // 3. Evaluation: z~ short by MULTIPLY + 1 units; each step w' = (z~ - z~ w)
  //    / d, d >= 2, carries an error E to (2 (MULTIPLY + 1) + MULTIPLY + z E)
  //    / d + 1, so E stays below STEP / (1 - Z_MAX / 2).
  constexpr double step = (2 * (MULTIPLY + 1) + MULTIPLY) / 2 + 1;
  constexpr double shortfall = step / (1 - Z_MAX / 2);
  // The sine |r~| (1 - w), a truncated product of a value >= 0.450; the
  // cosine 1 - w, exact, of a value >= 0.7071 (where the argument's error
  // counts only times r tan r <= pi/4).
  constexpr double sine = rho + truncation + (MULTIPLY + shortfall) * UNIT / (0.5 * SINE_RATIO_MIN);
  constexpr double cosine = rho * 0.7854 + truncation + shortfall * UNIT / COSINE_MIN;
  return (sine > cosine ? sine : cosine) * (1 + 0x1p-40);
}

}  // namespace sinpi_accurate_detail

// sin(pi n / (d_high d_low)) for n < 2 d_high d_low, 1 <= d_high < 2^63,
// d_low >= 1, d_high d_low < 2^126: within SINPI_ACCURATE_ERROR<Bits> of the
// exact value, relative. Zero exactly when the sine is (n a multiple of
// d_high d_low); every other value has its top bit set.
template <int Bits>
WideReal<Bits> sinpi_accurate(const UInt<128>& n, std::uint64_t d_high, std::uint64_t d_low);

// 2^-(Bits - 8), which the derivation's sum meets at every width.
template <int Bits>
inline constexpr double SINPI_ACCURATE_ERROR = sinpi_accurate_detail::power_of_two(8 - Bits);
static_assert(sinpi_accurate_detail::error_bound<128>() <= SINPI_ACCURATE_ERROR<128>);
static_assert(sinpi_accurate_detail::error_bound<256>() <= SINPI_ACCURATE_ERROR<256>);
static_assert(sinpi_accurate_detail::error_bound<512>() <= SINPI_ACCURATE_ERROR<512>);

extern template WideReal<128> sinpi_accurate<128>(const UInt<128>&, std::uint64_t, std::uint64_t);
extern template WideReal<256> sinpi_accurate<256>(const UInt<128>&, std::uint64_t, std::uint64_t);
extern template WideReal<512> sinpi_accurate<512>(const UInt<128>&, std::uint64_t, std::uint64_t);
