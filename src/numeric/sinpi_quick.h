#pragma once

#include <bit>
#include <cstdint>

#include "numeric/quick_sine.h"  // every_lane, PlainMulAdd

// sin(pi x) in double precision with a proven bound, for the fast test of
// the ideal tone: where the bound leaves no doubt about the correctly
// rounded sample, nothing wider is computed. The argument comes as the
// 64-bit fixed-point phase theta, x = theta * 2^-63 modulo 2 (see
// numeric/turn_phase.h), so the reduction to a half turn is integer work:
// exact but for one rounding of the phase to 52 bits.
//
// Contract, for every theta and either MulAdd (PlainMulAdd, or a fused one):
// the value s~ is within SINPI_REDUCTION_ERROR * pi of sin(pi theta 2^-63)
// from the reduction, and within SINPI_RELATIVE_ERROR |sin(pi x~)| of
// sin(pi x~) for the reduced argument x~ it was computed from:
//
//   |s~ - sin(pi x)| <= SINPI_RELATIVE_ERROR |sin(pi x~)| + pi SINPI_REDUCTION_ERROR.
//
// The relative part makes it good near the zeros too, where a binary32
// sample needs it.

namespace sinpi_quick_detail {

// Taylor coefficients of sin(pi r) / r in z = r^2: C[k] = (-1)^k pi^(2k+1) /
// (2k+1)!, each rounded to the nearest double (computed with mpmath at 600
// bits; the tests recompute them with MPFR).
inline constexpr int COEFFICIENTS = 10;
inline constexpr double C[COEFFICIENTS] = {
    0x1.921fb54442d18p+1,   // pi
    -0x1.4abbce625be53p+2,  // -pi^3/3!
    0x1.466bc6775aae2p+1,   // pi^5/5!
    -0x1.32d2cce62bd86p-1,  // -pi^7/7!
    0x1.50783487ee782p-4,   // pi^9/9!
    -0x1.e3074fde8871fp-8,  // -pi^11/11!
    0x1.e8f434d018d63p-12,  // pi^13/13!
    -0x1.6fadb9f155744p-16,  // -pi^15/15!
    0x1.aaec32af93359p-21,   // pi^17/17!
    -0x1.8a404211f9547p-26,  // -pi^19/19!
};
// pi^21 / 21!, the first coefficient left out, rounded to nearest.
inline constexpr double FIRST_LEFT_OUT = 0x1.2877020d52cf0p-31;

// The reduction (derivation at sinpi_of_phase_lanes). OFFSET moves the half
// turns' edges to the top bit and rounds the 63 bits below it to 52.
inline constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
inline constexpr std::uint64_t OFFSET = (std::uint64_t{1} << 62) + (std::uint64_t{1} << 10);
inline constexpr int DROPPED_BITS = 11;  // 63 - 52
// The bits of 2^52: or-ed with a 52-bit integer w they give the double 2^52 + w.
inline constexpr std::uint64_t TWO_TO_52_BITS = 0x4330000000000000;
static_assert(std::bit_cast<double>(TWO_TO_52_BITS) == 0x1p52);

// The error budget, in doubles, with every term an upper bound.
inline constexpr double U = 0x1p-53;  // a rounding to nearest, relative
inline constexpr double Z_MAX = 0.25;  // |r| <= 1/2
// Bounds on |c_k|, the exact coefficients: at most half an ulp from C[k].
constexpr double abs_value(double v) { return v < 0 ? -v : v; }
constexpr double coefficient_bound(int k) { return abs_value(C[k]) * (1 + 2 * U); }
// M(k) >= max over z in [0, Z_MAX] of |P_k(z)|, P_k(z) = sum_{i >= k} c_i
// z^(i-k): the terms alternate in sign and fall (the ratio of two is
// pi^2 z / ((2i+2)(2i+3)) <= 0.42 for z <= 1/4), so the sum lies between 0
// and its first term.
constexpr double tail_bound(int k) { return coefficient_bound(k); }
static_assert(3.1416 * 3.1416 * Z_MAX / (2 * 3) < 0.42);
// E(k) >= |p_k - P_k(z)|, the error of Horner's k-th partial sum p_k =
// z~ p_(k+1) + C[k] against the exact P_k(z) = sum_{i >= k} c_i z^(i-k):
// the error carried from p_(k+1) (times z~ <= Z_MAX (1 + U)), that of
// z~ = r^2 rounded (U z, times |P_(k+1)|), the product's rounding (U of
// |z~ p_(k+1)|; a fused multiply-add has none), the sum's (U of |p_k|) and
// the coefficient's own (U of |c_k|).
constexpr double horner_error(int k) {
  if (k == COEFFICIENTS - 1) return U * coefficient_bound(k);
  const double carried = horner_error(k + 1);
  const double next = tail_bound(k + 1);
  const double e = Z_MAX * (1 + U) * carried + U * Z_MAX * next + U * Z_MAX * (1 + U) * (next + carried) +
                   U * (tail_bound(k) + 2 * carried) + U * coefficient_bound(k);
  return e * (1 + 0x1p-40);
}
// h = p_0 approximates sin(pi r) / r, which lies in [2, pi] for |r| <= 1/2.
// s~ = r h rounded: |s~ - r P_0| <= |r| E(0) + U |r| (pi + E(0)); the series
// left out after z^9 alternates with falling terms (pi^2 z/((2k+2)(2k+3)) <
// 1 for z <= 1/4), so it is below FIRST_LEFT_OUT |r| z^10. Relative to
// |sin(pi r)| >= 2 |r|:
inline constexpr double H_MIN = 2;
inline constexpr double TAYLOR_REMAINDER = FIRST_LEFT_OUT * (1 + 2 * U) * 0x1p-20;  // Z_MAX^10 = 2^-20
constexpr double relative_error_bound() {
  const double e0 = horner_error(0);
  return (e0 + U * (coefficient_bound(0) + e0) + TAYLOR_REMAINDER) / H_MIN * (1 + 0x1p-40);
}

}  // namespace sinpi_quick_detail

// |s~ - sin(pi x~)| <= SINPI_RELATIVE_ERROR |sin(pi x~)| for the reduced
// argument x~ (2^-49.7, a third of it the series left out at r = 1/2).
inline constexpr double SINPI_RELATIVE_ERROR = 0x1.4p-50;
static_assert(sinpi_quick_detail::relative_error_bound() <= SINPI_RELATIVE_ERROR);
// |x~ - theta 2^-63| <= SINPI_REDUCTION_ERROR modulo 2: the phase's 63 bits
// below the half turn rounded to 52.
inline constexpr double SINPI_REDUCTION_ERROR = 0x1p-53;

// sin(pi theta 2^-63) lane by lane: `Double` is double or a GCC vector of
// doubles, `Bits` the unsigned 64-bit integer (vector) of the same shape,
// `MulAdd` computes a * b + c with one rounding or two (quick_sine.h,
// lanes.h). Every operation is the same on every path but the multiply-adds,
// and the bound counts both kinds.
//
// Reduction, in integers. x = theta 2^-63 = j + r (mod 2) with j = round(x)
// mod 2 and |r| <= 1/2, and sin(pi x) = (-1)^j sin(pi r). With u = theta +
// 2^62 + 2^10, j is the top bit of u, and r = v 2^-63 - 1/2 - 2^-53 with
// v = u mod 2^63. w = floor(v / 2^11), 52 bits, is made a double
// exactly (2^52 + w by its bits), and r~ = w 2^-52 - 1/2 exactly (by one
// multiply-add whose exact value is a double: (2^52 + w) 2^-52 is in [1, 2)
// with 52 fraction bits, and taking 1.5 from it is exact by Sterbenz's
// lemma). The floor takes less than 2^-52 off, the 2^10 in u adds 2^-53
// back: |r~ - r| <= 2^-53 = SINPI_REDUCTION_ERROR. Where the addition of
// 2^10 carries into the top bit, r~ = -1/2 in the next half turn stands for
// r = +1/2 in this one: the same sine.
//
// Polynomial: sin(pi r) = r h(z), h = sum_k C[k] z^k, by Horner's rule;
// error bound in sinpi_quick_detail above.
template <class Double, class Bits, class MulAdd = PlainMulAdd>
[[gnu::always_inline]] inline Double sinpi_of_phase_lanes(Bits theta) {
  using namespace sinpi_quick_detail;
  const Bits u = theta + OFFSET;
  const Bits sign = u & TOP_BIT;
  const Bits w = (u << 1) >> (DROPPED_BITS + 1);
  const Double shifted = std::bit_cast<Double>(w | TWO_TO_52_BITS);
  const Double r = MulAdd::apply(shifted, every_lane<Double>(0x1p-52), every_lane<Double>(-1.5));
  const Double z = r * r;
  Double h = MulAdd::apply(z, every_lane<Double>(C[9]), every_lane<Double>(C[8]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[7]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[6]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[5]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[4]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[3]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[2]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[1]));
  h = MulAdd::apply(z, h, every_lane<Double>(C[0]));
  const Double s = r * h;
  // An odd half turn flips the sign: exact, and without a branch.
  return std::bit_cast<Double>(std::bit_cast<Bits>(s) ^ sign);
}

inline double sinpi_of_phase(std::uint64_t theta) { return sinpi_of_phase_lanes<double, std::uint64_t>(theta); }
