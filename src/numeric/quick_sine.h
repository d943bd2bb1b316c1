// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>

// A quick sine in double precision with a proven bound on its error, for the
// rounding test of the sample computation: where the bound leaves no doubt
// about the written sample, the extended sine is never needed. The test
// needs far less than double precision (its slack is 2^-28, of which the
// quick argument already takes 2^-29), so the polynomial is cut where its
// remainder fits that budget, not where a double would.

// |quick_sine(x) - sin(x)| <= QUICK_SINE_ERROR for |x| < 2^23.
inline constexpr double QUICK_SINE_ERROR = 0x1p-30;

namespace quick_sine_detail {

// 1/pi rounded to a double; only used to pick the half turn, so its error
// (below 2^-55) only moves a reduced argument a hair past pi/2.
inline constexpr double ONE_OVER_PI = 0x1.45f306dc9c883p-2;
// pi in two pieces (from pi to 400 bits; the tests recompute them with
// MPFR): PI_1 is pi cut to 27 significant
// bits, so that its product with a half-turn count below 2^22 is exact;
// PI_2 is the rest rounded to a double: |pi - (PI_1 + PI_2)| < 2^-84.
inline constexpr double PI_1 = 0x1.921fb54p+1;
inline constexpr double PI_2 = 0x1.10b4611a62633p-29;
// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51
// to an integer, ties to even.
inline constexpr double ROUND_TO_INTEGER = 0x1.8p52;

// Taylor coefficients (-1)^k / (2k+1)!, rounded to doubles (recomputed with
// MPFR by the tests).
inline constexpr double S3 = -0x1.5555555555555p-3;
inline constexpr double S5 = 0x1.1111111111111p-7;
inline constexpr double S7 = -0x1.a01a01a01a01ap-13;
inline constexpr double S9 = 0x1.71de3a556c734p-19;
inline constexpr double S11 = -0x1.ae64567f544e4p-26;
inline constexpr double S13 = 0x1.6124613a86d09p-33;
inline constexpr int LAST_POWER = 13;

// The error budget (derivation at quick_sine_lanes).
// A bound on the reduced argument: pi/2 + 2^-28 < 1.5707963306 <
// R_MAX = 1.57079637...
inline constexpr double R_MAX = 0x1.921fb6p0;
static_assert(R_MAX > 1.5707963306);
// R_MAX^15 / 15! = 6.6880e-10 by MPFR; this is 6.985e-10.
inline constexpr double TAYLOR_REMAINDER = 0x1.8p-31;
// The reduction: one rounding of r (2^-53), the rounding of k PI_2
// (2^-61) and the rest of pi times k (2^-84 * 2^22).
inline constexpr double REDUCTION_ERROR = 0x1.02p-53;
static_assert(0x1p-53 + 0x1p-61 + 0x1p-84 * 0x1p22 <= REDUCTION_ERROR);
// Twenty roundings in the polynomial, each worth at most 2^-53 of the
// result, doubled for the second-order terms.
inline constexpr int POLYNOMIAL_ROUNDINGS = 20;
inline constexpr double POLYNOMIAL_ROUNDING_ERROR = 0x1p-47;
static_assert(2 * POLYNOMIAL_ROUNDINGS * 0x1p-53 <= POLYNOMIAL_ROUNDING_ERROR);

// R_MAX^(LAST_POWER + 2) / (LAST_POWER + 2)!, the first term the polynomial
// leaves out, evaluated in doubles: 30 roundings of relative 2^-53 cannot
// move it by 2^-40.
constexpr double first_left_out_term() {
  double term = 1;
  for (int i = 1; i <= LAST_POWER + 2; ++i) term = term * R_MAX / i;
  return term;
}
static_assert(first_left_out_term() * (1 + 0x1p-40) <= TAYLOR_REMAINDER);
static_assert(REDUCTION_ERROR + POLYNOMIAL_ROUNDING_ERROR + TAYLOR_REMAINDER <= QUICK_SINE_ERROR);

}  // namespace quick_sine_detail

// c in every lane of a Double (double or a GCC vector of doubles), for any
// c but -0, which becomes +0. (GCC builds c - 0, exact for every c, lane by
// lane with masked moves on AVX-512.) None of the constants is -0, and the
// tone's values put in lanes are the step, the peak, the slack and the phase
// angle, which is +0 at 0 degrees; as an addend -0 and +0 give the same sum
// anyway.
template <class Double>
[[gnu::always_inline]] inline Double every_lane(double c) {
  return Double{} + c;
}

// a * b + c with two roundings, the product's and the sum's: what every
// path can do, the scalar one included.
struct PlainMulAdd {
  template <class Double>
  [[gnu::always_inline]] static Double apply(Double a, Double b, Double c) {
    return a * b + c;
  }
};

// sin(x) for |x| < 2^23, lane by lane: `Double` is double or a GCC vector of
// doubles, `Bits` the unsigned 64-bit integer (vector) of the same shape.
// `MulAdd` computes a * b + c, either as PlainMulAdd does or fused with one
// rounding (the AVX2 and AVX-512 paths built by GCC, lanes.h). With
// PlainMulAdd every lane goes through the scalar quick_sine's operations in
// the same order and gets its bits.
//
// The argument is reduced by whole half turns, r = x - k pi with
// k = round(x / pi), and sin(x) = (-1)^k sin(r). One polynomial on
// |r| <= pi/2 serves every k, so the loop over samples has no branch that
// depends on the argument.
//
// Error bound, absolute. It counts both roundings of every a * b + c; a
// fused one drops the product's, so the bound holds for either MulAdd.
// - k: x * ONE_OVER_PI is off x / pi by under 2^-31 (2^-55 relative on
//   2^21.4, and half an ulp), so |r| <= pi/2 + 2^-28 < R_MAX.
// - Reduction: k < 2^22 and PI_1's 27 bits make k * PI_1 exact; x - k PI_1
//   is exact too (Sterbenz: for |x| >= pi/2 both lie within a factor 2 of
//   each other, below that k = 0). Subtracting k * PI_2 rounds once (2^-53,
//   |r| < 2); k * PI_2 (below 2^-7) rounds by 2^-61; PI_1 + PI_2 misses pi
//   by 2^-84, times k. An error in r passes to the result at most unchanged
//   (|sin'| <= 1): REDUCTION_ERROR.
// - Polynomial: sin(r) = r + (r z) p(z) with z = r^2 and p the Taylor
//   series up to S13 z^5; the series alternates with shrinking terms, so the
//   remainder is below R_MAX^15 / 15! = 2^-30.48, which TAYLOR_REMAINDER
//   (0x1.8p-31 = 2^-30.415) bounds.
// - Roundings in the polynomial: z reaches 2.47, r z 3.88, the added term
//   (r z) p 0.571, the result 1. Each rounding is relative 2^-53 of its
//   intermediate, and what it moves in the result is that intermediate
//   times its weight there: for z, r z and the product at most 0.65; for
//   Horner's j-th sum and product, and the coefficient S(2j+3)'s own
//   rounding, |r z| z^j / (2j+3)! <= 0.65; for the final addition 1. That
//   is 20 roundings (z, r z, the product, the final sum, five Horner sums
//   and five products, six coefficients) of at most 2^-53 each:
//   POLYNOMIAL_ROUNDING_ERROR, twice that.
// Total below 2^-30 (QUICK_SINE_ERROR; the static_asserts above add it up).
// Measured against MPFR the error reaches 2^-30.49 where |r| nears pi/2 (the
// test next to multiples of pi/2 holds it above 2^-30.5): the remainder
// term, as it should.
template <class Double, class Bits, class MulAdd = PlainMulAdd>
[[gnu::always_inline]] inline Double quick_sine_lanes(Double x) {
  using namespace quick_sine_detail;
  // t holds k in its last bits: at 1.5 * 2^52 the ulp of a double is 1.
  const Double t = MulAdd::apply(x, every_lane<Double>(ONE_OVER_PI), every_lane<Double>(ROUND_TO_INTEGER));
  const Double minus_k = ROUND_TO_INTEGER - t;
  const Double r =
      MulAdd::apply(minus_k, every_lane<Double>(PI_2), MulAdd::apply(minus_k, every_lane<Double>(PI_1), x));
  const Double z = r * r;
  Double p = MulAdd::apply(z, every_lane<Double>(S13), every_lane<Double>(S11));
  p = MulAdd::apply(z, p, every_lane<Double>(S9));
  p = MulAdd::apply(z, p, every_lane<Double>(S7));
  p = MulAdd::apply(z, p, every_lane<Double>(S5));
  p = MulAdd::apply(z, p, every_lane<Double>(S3));
  const Double sine = MulAdd::apply(r * z, p, r);
  // An odd number of half turns flips the sign: exact, and without a branch.
  // 1.5 * 2^52 is even, so the last bit of t is the parity of k; shifting
  // it to the top leaves only that bit.
  const Bits sign = std::bit_cast<Bits>(t) << 63;
  return std::bit_cast<Double>(std::bit_cast<Bits>(sine) ^ sign);
}

inline double quick_sine(double x) { return quick_sine_lanes<double, std::uint64_t>(x); }
