// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>

#include "numeric/quick_sine.h"  // every_lane, PlainMulAdd
#include "numeric/uint128.h"

// A sin(pi x) in double precision with a proven bound, for the fast test
// of the ideal tone: where the bound leaves no doubt about the correctly
// rounded sample, nothing wider is computed. The argument comes as the
// 64-bit fixed-point phase theta, x = theta * 2^-63 modulo 2 (see
// numeric/turn_phase.h), so the reduction to a half turn is integer work:
// exact but for one rounding of the reduced phase to a double, relative to
// itself. The amplitude A is folded into the polynomial's coefficients,
// and the polynomial is cut at `Terms` coefficients (the ideal tone takes
// 10, the most there are: the angle sum it builds on these values needs
// them close; and near the zeros, for its second binary32 test, the first
// SINPI_NEAR_ZERO_TERMS, whose bound is below).
//
// Contract, for every theta, either MulAdd (PlainMulAdd, or a fused one) and
// every double A >= 0: sinpi_parts_lanes gives two doubles r and h whose
// exact product satisfies
//
//   |r h - A sin(pi r~)| <= SINPI_RELATIVE_ERROR<Terms> A |sin(pi r~)|
//
// for a reduced argument r~ within SINPI_REDUCTION_ERROR |r| of the exact
// one r = x - j, j the nearest integer to x (modulo 2); the caller rounds
// r h itself, once (fused with what follows) or as it likes. Both bounds
// are relative, so the value keeps its precision near the zeros too, where
// a binary32 sample needs it. Where |r~| <= SINPI_NEAR_ZERO_REACH, the
// same holds for SINPI_NEAR_ZERO_TERMS terms with SINPI_NEAR_ZERO_ERROR.

namespace sinpi_quick_detail {

// Taylor coefficients of sin(pi r) / r in z = r^2: C[k] = (-1)^k pi^(2k+1) /
// (2k+1)!, each rounded to the nearest double (computed with mpmath at 600
// bits; the tests recompute them with MPFR). The last one is only ever the
// first term left out.
inline constexpr int MAX_TERMS = 10;
inline constexpr double C[MAX_TERMS + 1] = {
    0x1.921fb54442d18p+1,    // pi
    -0x1.4abbce625be53p+2,   // -pi^3/3!
    0x1.466bc6775aae2p+1,    // pi^5/5!
    -0x1.32d2cce62bd86p-1,   // -pi^7/7!
    0x1.50783487ee782p-4,    // pi^9/9!
    -0x1.e3074fde8871fp-8,   // -pi^11/11!
    0x1.e8f434d018d63p-12,   // pi^13/13!
    -0x1.6fadb9f155744p-16,  // -pi^15/15!
    0x1.aaec32af93359p-21,   // pi^17/17!
    -0x1.8a404211f9547p-26,  // -pi^19/19!
    0x1.2877020d52cf0p-31,   // pi^21/21!
};

// The reduction (derivation at sinpi_parts_lanes): QUARTER moves the half
// turns' edges to the top bit; the 63 bits below it are split into 52 and
// LOW_BITS.
inline constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;
inline constexpr std::uint64_t QUARTER = std::uint64_t{1} << 62;
inline constexpr int LOW_BITS = 11;  // 63 - 52
inline constexpr std::uint64_t LOW_MASK = (std::uint64_t{1} << LOW_BITS) - 1;
// The bits of 2^52: or-ed with a 52-bit integer w they give the double 2^52 + w.
inline constexpr std::uint64_t TWO_TO_52_BITS = 0x4330000000000000;
static_assert(std::bit_cast<double>(TWO_TO_52_BITS) == 0x1p52);

// The error budget, in doubles, with every term an upper bound, relative to
// A: everything the polynomial computes is A times what it would compute
// for A = 1, but for the roundings of the coefficients A C[k].
inline constexpr double U = 0x1p-53;  // a rounding to nearest, relative
constexpr double abs_value(double v) { return v < 0 ? -v : v; }
// A bound on |c_k|, the exact coefficient: at most half an ulp from C[k].
constexpr double coefficient_bound(int k) { return abs_value(C[k]) * (1 + 2 * U); }
// |fl(A C[k]) / A - c_k| <= U |C[k]| (1 + U) + U |c_k|, below this.
constexpr double coefficient_error(int k) { return 2 * U * coefficient_bound(k) * (1 + 2 * U); }
// For |r| <= reach, z = r^2 <= z_max = reach^2 (exact: reach is a power of
// two). M(k) >= max over z in [0, z_max] of |P_k(z)|, P_k(z) = sum_{i >= k}
// c_i z^(i-k): the terms alternate in sign and fall (the ratio of two is
// pi^2 z / ((2i+2)(2i+3)) <= 0.42 for z <= 1/4), so the sum lies between 0
// and its first term, whichever term the polynomial stops at.
inline constexpr double REACH_MAX = 0.5;
constexpr double tail_bound(int k) { return coefficient_bound(k); }
static_assert(3.1416 * 3.1416 * REACH_MAX * REACH_MAX / (2 * 3) < 0.42);
// E(k) >= |p_k - P_k(z)| / A, the error of Horner's k-th partial sum p_k =
// z~ p_(k+1) + A C[k] against A times the exact P_k(z): the error carried
// from p_(k+1) (times z~ <= z_max (1 + U)), that of z~ = r^2 rounded (U z,
// times |P_(k+1)|), the product's rounding (U of |z~ p_(k+1)|; a fused
// multiply-add has none), the sum's (U of |p_k|) and the coefficient's own.
template <int Terms>
constexpr double horner_error(int k, double z_max) {
  if (k == Terms - 1) return coefficient_error(k);
  const double carried = horner_error<Terms>(k + 1, z_max);
  const double next = tail_bound(k + 1);
  const double e = z_max * (1 + U) * carried + U * z_max * next + U * z_max * (1 + U) * (next + carried) +
                   U * (tail_bound(k) + 2 * carried) + coefficient_error(k);
  return e * (1 + 0x1p-40);
}
// h = p_0 approximates A sin(pi r) / r: |r h - r A P_0| <= |r| A E(0); the
// series left out after z^(Terms-1) alternates with falling terms, so it is
// below |c_Terms| |r| z_max^Terms. Both relative to |sin(pi r)| >= h_min
// |r|, sin(pi r) / r lying in [2, pi] for |r| <= 1/2 (the sine is concave
// there) and above pi (1 - pi^2 z_max / 6) (sin t >= t - t^3 / 6):
constexpr double power(double x, int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= x;
  return p;
}
constexpr double h_min(double z_max) {
  constexpr double PI_BELOW = 3.1415926;
  const double series = PI_BELOW * (1 - 9.8697 * z_max / 6) * (1 - 0x1p-40);  // 9.8697 > pi^2
  return series > 2 ? series : 2;
}
template <int Terms>
constexpr double relative_error_bound(double reach) {
  static_assert(Terms >= 2 && Terms <= MAX_TERMS);
  const double z_max = reach * reach;
  const double remainder = coefficient_bound(Terms) * power(z_max, Terms);  // exact powers of two
  return (horner_error<Terms>(0, z_max) + remainder) / h_min(z_max) * (1 + 0x1p-40);
}

}  // namespace sinpi_quick_detail

// The bound of the contract for each number of terms: the sum above, and
// for the 10 terms the ideal tone takes a round figure just above it (the
// roundings dominate there, the series left out below that).
template <int Terms>
inline constexpr double SINPI_RELATIVE_ERROR =
    sinpi_quick_detail::relative_error_bound<Terms>(sinpi_quick_detail::REACH_MAX);
template <>
inline constexpr double SINPI_RELATIVE_ERROR<10> = 0x1.6p-50;  // 2^-49.5
static_assert(sinpi_quick_detail::relative_error_bound<10>(sinpi_quick_detail::REACH_MAX) <= SINPI_RELATIVE_ERROR<10>);
// Near the zeros fewer terms do: for a reduced argument |r~| <=
// SINPI_NEAR_ZERO_REACH the contract holds with SINPI_NEAR_ZERO_ERROR for
// the first SINPI_NEAR_ZERO_TERMS coefficients (the series left out is
// below 2^-53 of the sum there, and the roundings are fewer).
inline constexpr int SINPI_NEAR_ZERO_TERMS = 4;
inline constexpr double SINPI_NEAR_ZERO_REACH = 0x1p-6;
inline constexpr double SINPI_NEAR_ZERO_ERROR = 0x1p-51;
static_assert(sinpi_quick_detail::relative_error_bound<SINPI_NEAR_ZERO_TERMS>(SINPI_NEAR_ZERO_REACH) <=
              SINPI_NEAR_ZERO_ERROR);
// |r~ - r| <= SINPI_REDUCTION_ERROR |r|: the reduced phase, an integer,
// rounded once to a double.
inline constexpr double SINPI_REDUCTION_ERROR = 0x1p-53;

// The polynomial's coefficients for an amplitude A: fl(A C[k]), each a
// rounding point the bound counts.
template <int Terms>
struct SinpiCoefficients {
  double k[Terms];
};
template <int Terms>
constexpr SinpiCoefficients<Terms> sinpi_coefficients(double amplitude) {
  SinpiCoefficients<Terms> out{};
  for (int i = 0; i < Terms; ++i) out.k[i] = amplitude * sinpi_quick_detail::C[i];
  return out;
}

template <class Double>
struct SinpiParts {
  Double r;  // the reduced argument, signed for the half turn
  Double h;  // A sin(pi r) / r
};

// h = A sin(pi r) / r for |r| <= 1/2 given as a double (vector): Horner's
// rule on z = r^2, the polynomial of sinpi_parts_lanes below, whose bound
// (sinpi_quick_detail) holds for any such r.
template <class Double, class MulAdd, int Terms>
[[gnu::always_inline]] inline Double sinpi_over_argument_lanes(Double r, const Double (&k)[Terms]) {
  const Double z = r * r;
  Double h = MulAdd::apply(z, k[Terms - 1], k[Terms - 2]);
#pragma GCC unroll 16
  for (int i = Terms - 3; i >= 0; --i) h = MulAdd::apply(z, h, k[i]);
  return h;
}

// The two factors of A sin(pi theta 2^-63), lane by lane: `Double` is
// double or a GCC vector of doubles, `Bits` the unsigned 64-bit integer
// (vector) of the same shape, `MulAdd` computes a * b + c with one rounding
// or two (quick_sine.h, lanes.h), k the coefficients in every lane. Every
// operation is the same on every path but the multiply-adds, and the bound
// counts both kinds.
//
// Reduction, in integers. x = theta 2^-63 = j + r (mod 2) with j = round(x)
// mod 2 and |r| <= 1/2, and sin(pi x) = (-1)^j sin(pi r). With u = theta +
// 2^62, j is the top bit of u, and r 2^63 = v - 2^62 with v = u mod 2^63.
// Split v = 2^11 w + l, w of 52 bits and l of 11: both are made doubles
// exactly (2^52 + w and 2^52 + l by their bits), r_w = (w - 2^51) 2^-52
// exactly (by one multiply-add whose exact value is a double: (2^52 + w)
// 2^-52 is in [1, 2) with 52 fraction bits, and taking 1.5 from it is exact
// by Sterbenz's lemma), and r~ = r_w + l 2^-63 rounds once, relative:
// |r~ - r| <= 2^-53 |r| = SINPI_REDUCTION_ERROR |r|, however near x lies
// to its zero j. (The product l 2^-63 is exact, so fused or not the sum is
// the same.) r = -1/2 in one half turn is +1/2 in the one before: the same
// sine. The sign (-1)^j goes onto r, exactly.
//
// Polynomial: A sin(pi r) = r h(z), h = sum_k A C[k] z^k, by Horner's rule;
// error bound in sinpi_quick_detail above.
template <class Double, class Bits, class MulAdd, int Terms>
[[gnu::always_inline]] inline SinpiParts<Double> sinpi_parts_lanes(Bits theta, const Double (&k)[Terms]) {
  using namespace sinpi_quick_detail;
  const Bits u = theta + QUARTER;
  const Bits sign = u & TOP_BIT;
  const Bits w = (u << 1) >> (LOW_BITS + 1);
  const Bits l = u & LOW_MASK;
  const Double two_to_52 = every_lane<Double>(0x1p52);
  const Double high =
      MulAdd::apply(std::bit_cast<Double>(w | TWO_TO_52_BITS), every_lane<Double>(0x1p-52), every_lane<Double>(-1.5));
  const Double low = std::bit_cast<Double>(l | TWO_TO_52_BITS) - two_to_52;
  const Double r = MulAdd::apply(low, every_lane<Double>(0x1p-63), high);
  // An odd half turn flips the sign of r: exact, and without a branch.
  return {std::bit_cast<Double>(std::bit_cast<Bits>(r) ^ sign), sinpi_over_argument_lanes<Double, MulAdd, Terms>(r, k)};
}

// The scalar value r h rounded once, for tests and scalar callers.
template <int Terms, class MulAdd = PlainMulAdd>
inline double scaled_sinpi_of_phase(std::uint64_t theta, const SinpiCoefficients<Terms>& c) {
  double k[Terms];
  for (int i = 0; i < Terms; ++i) k[i] = c.k[i];
  const SinpiParts<double> p = sinpi_parts_lanes<double, std::uint64_t, MulAdd, Terms>(theta, k);
  return p.r * p.h;
}

// A sine and a cosine of a 128-bit phase
// ---------------------------------------
// Theta 2^-127 = x modulo 2, from the exact reduction of a tone's phase. Its
// high word rounded to the nearest is the polynomial's phase theta, and the
// rest a signed d of at most 2^63 units: theta 2^-63 + d 2^-127 = Theta
// 2^-127. The sine at theta 2^-63 takes pi d 2^-127 times the cosine on,
// which leaves an error of the second order in d 2^-127 <= 2^-64, so the
// sine keeps its precision relative to itself near its zeros, far below
// the 2^-64 a 64-bit phase can resolve. (The cosine is left at theta 2^-63;
// its callers only ever need it within a share of A.) The error bounds are
// derived where they are used (tone/ideal_generator.cc).
// The split takes the phase with half a unit of its high word added
// (PHASE_ROUNDING, modulo 2^128), so that a run of phases can be rounded
// once and stepped.
inline constexpr UInt128 PHASE_ROUNDING = make_uint128(0, std::uint64_t{1} << 63);
struct SplitPhase {
  std::uint64_t theta;  // the high word, rounded
  double correction;    // fl(fl(d) fl(pi 2^-127))
};
inline SplitPhase split_rounded_phase(UInt128 rounded) {
  constexpr std::uint64_t HALF = std::uint64_t{1} << 63;
  constexpr double PI_SCALED = 0x1.921fb54442d18p+1 * 0x1p-127;  // pi rounded, then an exact power of two
  // Rounding points: d to a double, its product with pi 2^-127.
  return {high_word(rounded), static_cast<double>(static_cast<std::int64_t>(low_word(rounded) ^ HALF)) * PI_SCALED};
}

template <class Double>
struct SineCosine {
  Double sine;    // fl(fl(r h) + correction cosine), rounded once (fused) or twice
  Double cosine;  // fl(r h) a quarter turn on
};
template <class Double, class Bits, class MulAdd, int Terms>
[[gnu::always_inline]] inline SineCosine<Double> sincospi_lanes(Bits theta, Double correction,
                                                                const Double (&k)[Terms]) {
  const SinpiParts<Double> s = sinpi_parts_lanes<Double, Bits, MulAdd, Terms>(theta, k);
  const SinpiParts<Double> c = sinpi_parts_lanes<Double, Bits, MulAdd, Terms>(theta + sinpi_quick_detail::QUARTER, k);
  // Rounding points: each product r h, once; the sine's correction, once
  // (fused) or twice.
  const Double cosine = c.r * c.h;
  return {MulAdd::apply(correction, cosine, s.r * s.h), cosine};
}
