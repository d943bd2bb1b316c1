#pragma once

#include <bit>
#include <cstdint>

// A quick sine in double precision with a proven bound on its error, for the
// rounding test of the sample computation: where the bound leaves no doubt
// about the written sample, the extended sine is never needed.

// |quick_sine(x) - sin(x)| <= QUICK_SINE_ERROR for |x| < 2^23.
inline constexpr double QUICK_SINE_ERROR = 0x1p-49;

namespace quick_sine_detail {

// 1/pi rounded to a double; only used to pick the half turn, so its error
// only moves a reduced argument a hair past pi/2.
inline constexpr double ONE_OVER_PI = 0x1.45f306dc9c883p-2;
// pi in three pieces (MPFR at 400 bits, each piece the leading bits of what
// the earlier ones left): PI_1 and PI_2 have at most 30 significant bits, so
// their products with a half-turn count below 2^23 are exact;
// |pi - (PI_1 + PI_2 + PI_3)| < 2^-111.
inline constexpr double PI_1 = 0x1.921fb54p+1;
inline constexpr double PI_2 = 0x1.10b46118p-29;
inline constexpr double PI_3 = 0x1.313198a2e037p-60;
// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to an integer.
inline constexpr double ROUND_TO_INTEGER = 0x1.8p52;

// Taylor coefficients (-1)^k / (2k+1)!, rounded to doubles (MPFR).
inline constexpr double S3 = -0x1.5555555555555p-3;
inline constexpr double S5 = 0x1.1111111111111p-7;
inline constexpr double S7 = -0x1.a01a01a01a01ap-13;
inline constexpr double S9 = 0x1.71de3a556c734p-19;
inline constexpr double S11 = -0x1.ae64567f544e4p-26;
inline constexpr double S13 = 0x1.6124613a86d09p-33;
inline constexpr double S15 = -0x1.ae7f3e733b81fp-41;
inline constexpr double S17 = 0x1.952c77030ad4ap-49;
inline constexpr double S19 = -0x1.2f49b46814157p-57;
inline constexpr double S21 = 0x1.71b8ef6dcf572p-66;

}  // namespace quick_sine_detail

// sin(x) for |x| < 2^23.
//
// The argument is reduced by whole half turns, r = x - k pi with
// k = round(x / pi), and sin(x) = (-1)^k sin(r). One polynomial on
// |r| <= pi/2 serves every k, so the loop over samples has no branch that
// depends on the argument.
//
// Error bound, all absolute (every intermediate lies below 2, so each
// rounding to nearest costs at most 2^-53):
// - Reduction: k * PI_1 and k * PI_2 are exact; the three subtractions
//   cost at most 3 * 2^-53; k * PI_3 (below 2^-36) is rounded by at most
//   2^-90; the pieces miss pi by under 2^-111, times k below 2^22. Together
//   under 2^-51.4. The error of the chosen k only lets
//   |r| reach pi/2 + 2^-28.
// - Polynomial: the Taylor remainder is below |r|^23/23! < 2^-59.4. In
//   r + (r z) t(z), z = r^2, the final addition rounds by at most 2^-54
//   (|result| <= 1); the added term is below 0.65, and its own roundings
//   (z, r z, the product with t, Horner's inside t, the coefficients, each
//   relative 2^-53 and never more than eight together) stay below
//   8 * 0.65 * 2^-53 < 2^-50.6. Together under 2^-50.3.
// - An error in r passes to the result at most unchanged (|sin'| <= 1).
// Total below 2^-51.4 + 2^-50.3 + 2^-59.4 < 2^-49.7; QUICK_SINE_ERROR, 2^-49,
// keeps a margin. Measured against MPFR on millions of arguments the error
// stays below 2^-52.
inline double quick_sine(double x) {
  using namespace quick_sine_detail;
  // t holds k in its last bits: at 1.5 * 2^52 the ulp of a double is 1.
  const double t = x * ONE_OVER_PI + ROUND_TO_INTEGER;
  const double k = t - ROUND_TO_INTEGER;
  double r = x - k * PI_1;
  r = r - k * PI_2;
  r = r - k * PI_3;
  const double z = r * r;
  const double p =
      S3 + z * (S5 + z * (S7 + z * (S9 + z * (S11 + z * (S13 + z * (S15 + z * (S17 + z * (S19 + z * S21))))))));
  const double sine = r + (r * z) * p;
  // An odd number of half turns flips the sign: exact, and without a branch,
  // so that a loop of these vectorizes.
  const std::uint64_t odd = std::bit_cast<std::uint64_t>(t) & 1;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sine) ^ (odd << 63));
}
