// SPDX-License-Identifier: MIT
#include "numeric/extended_sine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

#include "numeric/big_int.h"
#include "numeric/uint128.h"

// x = (-1)^s * m * 2^(e - 63) with a 64-bit integer m. For |x| <= pi/4 the
// series take r = |x| as it is. Otherwise m is multiplied by the leading bits
// of 2/pi (Payne-Hanek with the whole constant in one product, which is
// enough below 2^23): the product's integer part, rounded to nearest, gives
// the quadrant k mod 4 and its fraction f, |f| <= 1/2, the reduced argument
// r = f * pi/2, |r| <= pi/4. sin(|x|) is then sin r, cos r, -sin r or -cos r
// for k = 0, 1, 2, 3.
//
// Everything after the argument is unpacked is fixed-point integer arithmetic
// on 128-bit fractions (the fast path) or 256-bit ones (the accurate path);
// each truncation is a named step, and each step's error is derived beside
// its code. A 128-bit fraction carries more bits than a double-double (about
// 106), takes fewer operations (a double-double product without a fused
// multiply-add is some twenty floating-point operations; here a product is
// three integer multiplies) and gives the same bits on every host by
// construction.
//
// The file reads as CORE-MATH's correctly rounded functions do: the helpers
// both paths share; the fast path, within FAST_ERROR_BOUND = 2^-107 |sin x|
// of sin x, and the rounding test that accepts its rounding; the accurate
// path, within ACCURATE_ERROR_BOUND = 2^-249 |sin x|, for the arguments the
// test turns away (about one in 2^41); then the entry.
//
// The budgets marked [A] in the derivations are checked by the
// static_asserts beside them, from the same formulas in double precision
// (whose own rounding, 2^-53 relative, is far below every margin here).

namespace {

using extended_sine_detail::AccurateFraction;
using extended_sine_detail::AccurateSine;
using extended_sine_detail::FastSine;

// ---------------------------------------------------------------------------
// Shared by both paths.

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;

// The figures every bound below starts from.
namespace budget {

constexpr double power(double base, int n) {
  double p = 1;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}
constexpr double factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// pi/4 rounded to a double, within 2^-54 of it: far inside these margins.
constexpr double QUARTER_PI_DOUBLE = 0x1.921fb54442d18p-1;
// z = r^2 <= (pi/4)^2 < Z_MAX.
constexpr double Z_MAX = 0.6169;
static_assert(QUARTER_PI_DOUBLE * QUARTER_PI_DOUBLE < Z_MAX);
constexpr double SINE_RATIO_MIN = 0.9003;  // sin r / r >= sin(pi/4) / (pi/4) = 0.90031...
constexpr double COSINE_MIN = 0.7071;      // cos r >= cos(pi/4) = 0.70710...
// The smallest |f| = |r| / (pi/2) over the domain.
constexpr double FRACTION_MIN = extended_sine_detail::SMALLEST_REDUCED_ARGUMENT / (2 * QUARTER_PI_DOUBLE);
static_assert(FRACTION_MIN > 0x1p-68);  // at most 67 zero bits before the leading one of |f|

}  // namespace budget

// Whether |x| <= pi/4, where the argument is already reduced, exactly: below
// 1/2, or in [1/2, 1) up to the high word of HALF_PI, which is floor(pi/4 *
// 2^64) (pi/4 itself is irrational, so no 64-bit value equals it).
constexpr bool is_reduced_already(const ExtendedParts& x) {
  return x.exponent < -1 || (x.exponent == -1 && x.significand <= high_word(extended_sine_detail::HALF_PI));
}

// Whether sin |x| is negated for sin x, given the sign of x, the quadrant and
// the sign of r: sin(|x|) = sin r, cos r, -sin r, -cos r in quadrants 0 to
// 3; sin is odd and cos even in r; and sin(x) = -sin(|x|) for negative x.
constexpr bool sine_is_negative(bool x_negative, std::uint32_t quadrant, bool r_negative) {
  const bool odd_quadrant = (quadrant & 1) != 0;
  return (x_negative != ((quadrant & 2) != 0)) != (!odd_quadrant && r_negative);
}

// Returns (-1)^negative * (kept + rest) * 2^(exponent - 63) rounded to a
// 64-bit significand, to nearest with ties to even, where kept is the
// significand truncated (top bit set, or zero for a zero result) and rest,
// below one of its units, is given by its first word `next` (the rounding bit
// at its top, then sticky bits) and whether anything below that is non-zero.
// This is the only rounding of the result, on either path.
constexpr ExtendedParts round_to_extended(bool negative, std::int32_t exponent, std::uint64_t kept, std::uint64_t next,
                                          bool nonzero_below_next) {
  if (kept == 0) return ExtendedParts{};
  const bool round_bit = (next & TOP_BIT) != 0;
  const bool sticky = (next << 1) != 0 || nonzero_below_next;
  if (round_bit && (sticky || (kept & 1) != 0)) {
    ++kept;
    if (kept == 0) {  // carried out of the top: the next power of two
      kept = TOP_BIT;
      exponent += 1;
    }
  }
  return ExtendedParts{negative, exponent, kept};
}

// ---------------------------------------------------------------------------
// The fast path: 128-bit fractions. Write u = 2^-128 for one unit.
//
// Its fractions are UInt128 values, the compiler's own type where it has one,
// rather than Fraction<128>, for speed; and its truncated product (below)
// sums the middle column before dropping it, which leaves it less than 2
// units short where Fraction's generic one may be 4. Every operation on them
// here is exact modulo 2^128 or a named truncation.
using FastFraction = UInt128;

// Returns p with a * b / 2^128 - 2 < p <= a * b / 2^128: the product of two
// 128-bit fractions, truncated to a 128-bit fraction. This truncation is the
// only rounding of a product in the series and the reduction.
//
// a * b = a1 b1 2^128 + (a1 b0 + a0 b1) 2^64 + a0 b0 in 64-bit halves. The
// middle column is summed exactly and its part from 2^128 up joins a1 b1;
// its low word (less than 1 unit) and a0 b0 / 2^128 (less than 1 unit) are
// dropped. Leaving out a0 b0 saves a quarter of the multiplications.
constexpr FastFraction multiply_high(FastFraction a, FastFraction b) {
  const std::uint64_t a1 = high_word(a), a0 = low_word(a);
  const std::uint64_t b1 = high_word(b), b0 = low_word(b);
  const FastFraction low_high = multiply_64x64(a0, b1);
  // Below 2^128: a1 b0 <= (2^64 - 1)^2 leaves room for one more word.
  const FastFraction column = multiply_64x64(a1, b0) + FastFraction{low_word(low_high)};
  return multiply_64x64(a1, b1) + (column >> 64) + (low_high >> 64);
}

// Returns floor(a / 2^n), for every n >= 0. Below 64 without a branch on n:
// the reduced argument's size varies from one sample to the next, and a
// mispredicted branch costs more than the shift.
constexpr FastFraction shift_right(FastFraction a, std::int32_t n) {
  if (n >= 128) return FastFraction{};
  if (n >= 64) return FastFraction{high_word(a) >> (n - 64)};
  // (high << 1) << (63 - n) is high << (64 - n) made safe for n = 0.
  return make_uint128(high_word(a) >> n, (low_word(a) >> n) | ((high_word(a) << 1) << (63 - n)));
}

constexpr bool top_bit_set(FastFraction a) { return (high_word(a) & TOP_BIT) != 0; }
constexpr bool is_zero(FastFraction a) { return a == FastFraction{}; }

// Returns a shifted left until its top bit is set, with `exponent` lowered by
// the shift; a has one of its top two bits set. Without a branch: whether the
// shift is needed is a coin toss from one sample to the next.
constexpr FastFraction normalize_by_one(FastFraction a, std::int32_t& exponent) {
  const int shift = top_bit_set(a) ? 0 : 1;
  exponent -= shift;
  return a << shift;
}

// The reduced argument: |r| = magnitude * 2^(exponent - 127) with the top bit
// of magnitude set (or magnitude zero for r = 0), the sign of r, and the
// quadrant k mod 4 (only its two low bits are meaningful).
struct FastReduced {
  std::uint32_t quadrant = 0;
  bool negative = false;
  FastFraction magnitude{};
  std::int32_t exponent = 0;
};

// Reduces |x| = m * 2^(e - 63), for -1 <= e < EXTENDED_SINE_DOMAIN_EXPONENT
// and m with its top bit set, to r~, within rho < 2^-124.5 |r| of r = |x| -
// k pi/2, |r| <= pi/4.
//
// Bound. The 256 bits of 2/pi are truncated, so the fraction of m * 2/pi *
// 2^(e-63) is short by less than m * 2^-256 * 2^(e-63) < 2^(e+1-256) <=
// 2^-233, and the ones' complement taken for 1 - f adds 2^-256. Over all
// 64-bit x below 2^23, |r| >= SMALLEST_REDUCED_ARGUMENT = 2^-67.2154, so
// |f| > 2^-67.9 and this is below 2^-165 relative [A]. Keeping 128 bits of
// |f| from its leading one: < 2^-127 relative. pi/2 rounded to 128 bits:
// < 2^-128. Their product truncated to 128 bits, whose leading bit is at 126
// or 127: < 2^-125. So rho < 2^-124.5 [A]; sin r~ is then within rho of
// sin r, relative (|r cot r| <= 1), and cos r~ within rho |r tan r| <= rho
// pi/4 < 2^-124.8 of cos r.
FastReduced reduce_fast(std::uint64_t m, std::int32_t e) {
  using extended_sine_detail::TWO_OVER_PI;
  // m * floor(2/pi * 2^256), exact, as five words p4 (most significant) to
  // p0. Each step is m * word + carry < 2^128.
  const FastFraction t0 = multiply_64x64(m, TWO_OVER_PI[3]);
  const FastFraction t1 = multiply_64x64(m, TWO_OVER_PI[2]) + FastFraction{high_word(t0)};
  const FastFraction t2 = multiply_64x64(m, TWO_OVER_PI[1]) + FastFraction{high_word(t1)};
  const FastFraction t3 = multiply_64x64(m, TWO_OVER_PI[0]) + FastFraction{high_word(t2)};
  const std::uint64_t p4 = high_word(t3), p3 = low_word(t3), p2 = low_word(t2), p1 = low_word(t1), p0 = low_word(t0);

  // |x| * 2/pi = product * 2^(e - 63 - 256). Shifting left by e + 1 (0 to 23)
  // puts the binary point above p4: the bits shifted out of p4 are the
  // integer part, and the next 256 bits the fraction. The rest of p0 lies
  // under the error of the 2/pi truncation and is dropped.
  const int shift = e + 1;
  const std::uint64_t integer_part = funnel_shift(0, p4, shift);
  std::uint64_t f0 = funnel_shift(p4, p3, shift), f1 = funnel_shift(p3, p2, shift), f2 = funnel_shift(p2, p1, shift),
                f3 = funnel_shift(p1, p0, shift);

  // Round the quotient to nearest: a fraction f of 1/2 or more belongs to the
  // next quadrant, and r = (f - 1) pi/2 is negative. 1 - f is taken as the
  // ones' complement of the fraction bits, 2^-256 short, well under the
  // error of the 2/pi truncation.
  FastReduced out;
  out.negative = (f0 & TOP_BIT) != 0;
  out.quadrant = static_cast<std::uint32_t>(integer_part) + (out.negative ? 1u : 0u);
  const std::uint64_t flip = out.negative ? ~std::uint64_t{0} : 0;
  f0 ^= flip;
  f1 ^= flip;
  f2 ^= flip;
  f3 ^= flip;

  // Keep the 128 bits from the leading one of |f|; the rest is below the
  // precision the series use (< 2^-127 relative). Below 2^23, |f| > 2^-68,
  // so at most one whole word of zeros comes first.
  int leading_zeros = 0;
  for (int words = 0; words < 3 && f0 == 0; ++words) {
    f0 = f1;
    f1 = f2;
    f2 = f3;
    f3 = 0;
    leading_zeros += 64;
  }
  if (f0 == 0) return out;  // f = 0 as far as 256 bits go: r = 0
  const int bit = std::countl_zero(f0);
  leading_zeros += bit;
  const FastFraction leading = make_uint128(funnel_shift(f0, f1, bit), funnel_shift(f1, f2, bit));

  // |r| = leading * 2^(-128 - leading_zeros) * HALF_PI * 2^-127; the product
  // is truncated to its top 128 bits (< 2 units of a value at least 2^126:
  // < 2^-125 relative), whose leading bit is at 127 or 126.
  out.exponent = -leading_zeros;
  out.magnitude = normalize_by_one(multiply_high(leading, extended_sine_detail::HALF_PI), out.exponent);
  return out;
}

namespace budget {
static_assert((0x1p-233 + 0x1p-256) / FRACTION_MIN < 0x1p-165);
constexpr double FAST_RHO = 0x1p-165 + 0x1p-127 + 0x1p-128 + 0x1p-125;
static_assert(FAST_RHO < 0x1.6a09p-125);  // 2^-124.5
}  // namespace budget

// Returns z = r^2 as a 128-bit fraction (r^2 * 2^128, truncated), for
// |r| = magnitude * 2^(exponent - 127) < 1: less than 3 units short.
constexpr FastFraction square(const FastReduced& r) {
  // magnitude^2 / 2^128 truncated (less than 2 units short), then shifted
  // down to the fraction's scale (less than 1 more): r^2 = square * 2^(2
  // exponent - 126).
  return shift_right(multiply_high(r.magnitude, r.magnitude), -2 * r.exponent - 2);
}

// Returns sum_k (-1)^k coefficients[k] z^k as a 128-bit fraction, by Horner's
// rule with every product truncated, for coefficients that fall by a factor
// of 12 or more from one term to the next and z < 0.62. Every partial sum is
// then positive: each product z P' is below z times the next coefficient, at
// most a nineteenth of the coefficient it is subtracted from. The loop is
// unrolled so the compiler keeps the partial sum in registers (GCC otherwise
// stores it to the stack at every step); other compilers ignore the pragma.
//
// Bound, for z~ within 3u of z: the coefficients are rounded, < u/2 each,
// and each Horner step P = c - z~ P' adds < 2.5u to z~ times the error of
// P'; with z~ < 0.6169 the error of the sum stays below 2.5u / (1 - 0.6169)
// < 6.6u [A]. The caller's product z~ P: < 2u + 0.6169 * 6.6u, plus 3u *
// max(T, D) <= 1.5u from z~: < 7.6u in z T or z D [A].
constexpr FastFraction alternating_series(const FastFraction (&coefficients)[extended_sine_detail::POLYNOMIAL_TERMS],
                                          FastFraction z) {
  constexpr int last = extended_sine_detail::POLYNOMIAL_TERMS - 1;
  FastFraction sum = coefficients[last];
#pragma GCC unroll 16
  for (int k = last - 1; k >= 0; --k) sum = coefficients[k] - multiply_high(z, sum);
  return sum;
}

namespace budget {
static_assert(2.5 / (1 - Z_MAX) < 6.6);
constexpr double FAST_SHORTFALL_ERROR_UNITS = 7.6;
static_assert(2 + Z_MAX * 6.6 + 1.5 < FAST_SHORTFALL_ERROR_UNITS);
}  // namespace budget

// Returns sin |r| for 0 <= |r| <= pi/4.
//
// Bound, relative, beyond the argument's rho. The series
// sin r = r (1 - z T(z)), T = sum_{k=0}^{12} (-1)^k z^k / (2k+3)!,
// alternates with decreasing terms for z < 1, so it errs by less than its
// first term left out: |r| z^14 / 29!, < 2^-112.4 of sin r >= 0.9003 |r| [A].
// The evaluation's 7.6u in z T is < 2^-124.9 relative (1 - z T >= 0.9003),
// and the product by r~ truncated to 128 bits adds < 2 units of a value >=
// 0.9 * 2^127, < 2^-125.8. With rho: < 2^-112.4 + 2^-124.9 + 2^-125.8 +
// 2^-124.5 < 2^-112.4, inside FAST_ERROR_BOUND [A].
FastSine fast_sine_of_reduced(const FastReduced& r) {
  if (is_zero(r.magnitude)) return FastSine{};
  const FastFraction z = square(r);
  // 1 - sin(r)/r = z T(z), a fraction below 0.1.
  const FastFraction shortfall = multiply_high(z, alternating_series(extended_sine_detail::SINE_COEFFICIENTS, z));
  // |r| (1 - z T), with the product truncated; at least 0.9 |r|, so the
  // leading bit moves down by at most one place.
  std::int32_t exponent = r.exponent;
  const FastFraction sine = normalize_by_one(r.magnitude - multiply_high(r.magnitude, shortfall), exponent);
  return FastSine{false, exponent, sine};
}

namespace budget {
constexpr double FAST_SINE_TRUNCATION = power(Z_MAX, 14) / factorial(29) / SINE_RATIO_MIN;
static_assert(FAST_SINE_TRUNCATION < 0x1.8406p-113);  // 2^-112.4
constexpr double FAST_SINE_EVALUATION = FAST_SHORTFALL_ERROR_UNITS * 0x1p-128 / SINE_RATIO_MIN + 2 / (0.9 * 0x1p127);
static_assert(FAST_SINE_TRUNCATION + FAST_SINE_EVALUATION + FAST_RHO < extended_sine_detail::FAST_ERROR_BOUND);
}  // namespace budget

// Returns cos r for 0 <= |r| <= pi/4.
//
// Bound, relative, beyond the argument's rho pi/4. The series
// cos r = 1 - z D(z), D = sum_{k=0}^{12} (-1)^k z^k / (2k+2)!,
// errs by less than z^14 / 28!, < 2^-107.2 of cos r >= 0.7071 [A]; the
// subtraction from 1 is exact, so the evaluation adds 7.6u / 0.7071 <
// 2^-124.5. With rho pi/4: < 2^-107.2 + 2^-124.5 + 2^-124.8 < 2^-107.2,
// inside FAST_ERROR_BOUND [A]. This is the larger of the two bounds, and
// nearly reached: the special values of extended_sine_test.cc measure
// 2^-107.20 relative (the test holds it), at |r| next to pi/4, where the
// series' truncation peaks.
FastSine fast_cosine_of_reduced(const FastReduced& r) {
  const FastFraction z = is_zero(r.magnitude) ? FastFraction{} : square(r);
  // 1 - cos r = z D(z), a fraction below 0.293.
  const FastFraction shortfall = multiply_high(z, alternating_series(extended_sine_detail::COSINE_COEFFICIENTS, z));
  // Exactly 1 when the shortfall is below the last fraction bit: that is
  // within 2^-128 of cos r, as close as the fraction could come.
  if (is_zero(shortfall)) return FastSine{false, 0, make_uint128(TOP_BIT, 0)};
  // 1 - z D as a 128-bit fraction, exact; at least 0.707, so its top bit is
  // set and the value is cosine * 2^-128 = cosine * 2^(-1 - 127).
  return FastSine{false, -1, FastFraction{} - shortfall};
}

namespace budget {
constexpr double FAST_COSINE_TRUNCATION = power(Z_MAX, 14) / factorial(28) / COSINE_MIN;
static_assert(FAST_COSINE_TRUNCATION < 0x1.bdb8p-108);  // 2^-107.2
constexpr double FAST_COSINE_EVALUATION = FAST_SHORTFALL_ERROR_UNITS * 0x1p-128 / COSINE_MIN;
static_assert(FAST_COSINE_TRUNCATION + FAST_COSINE_EVALUATION + FAST_RHO * QUARTER_PI_DOUBLE <
              extended_sine_detail::FAST_ERROR_BOUND);
}  // namespace budget

// Arguments below 2^SMALL_ARGUMENT_EXPONENT are their own sine: sin x = x (1 -
// d) with 0 < d < x^2/6 < 2^-130.5, inside FAST_ERROR_BOUND; and as the 64-bit
// value next below |x| is at least 2^-65 |x| away, x is also the correctly
// rounded sine. (That holds from 2^-32 down; the cut is lower so that the
// fast path's value keeps its bound everywhere.)
constexpr std::int32_t SMALL_ARGUMENT_EXPONENT = -64;
static_assert(0x1p-128 / 6 < extended_sine_detail::FAST_ERROR_BOUND);

// How far the fast path's low word must lie from the midpoint 2^63 for its
// rounding to be certain.
//
// The significand S, 128 bits with the top one set, is S * 2^(E - 127); call
// 2^(E - 127) one unit, so a 64-bit ulp is 2^64 units and the rounding
// midpoint above the kept high word lies where the low word is 2^63. From
// |S - s| < 2^-107 s for the exact s = |sin x| in units, |S - s| < 2^-107 S /
// (1 - 2^-107) < 2^21 (1 + 2^-106) units, as S < 2^128. So when the low word
// is more than ROUNDING_TEST_UNITS = 2^22 (about twice that, for margin) from
// 2^63, s lies on the same side of that midpoint, and far from every other
// one (2^63 units and more away, in the binade below as well), and S rounds
// as s does.
//
// The test turns away the low words within 2^22 of 2^63: 2^23 of the 2^64
// values, so about one argument in 2^41 if the low words spread evenly, as
// nothing ties them to the arguments. (That share is derived, not measured:
// at that rate a test's million arguments would see none.)
constexpr std::uint64_t ROUNDING_TEST_UNITS = std::uint64_t{1} << 22;
static_assert(extended_sine_detail::FAST_ERROR_BOUND * 0x1p128 * (1 + 0x1p-106) < ROUNDING_TEST_UNITS);
static_assert(2 * static_cast<double>(ROUNDING_TEST_UNITS) * 0x1p-64 == 0x1p-41);

// The fast path's value rounded to 64 bits: the high word is the truncated
// significand, the low word the rest.
constexpr ExtendedParts round_fast(const FastSine& s) {
  return round_to_extended(s.negative, s.exponent, high_word(s.significand), low_word(s.significand), false);
}

}  // namespace

FastSine extended_sine_detail::fast_sine(const ExtendedParts& x) {
  if (x.significand == 0) return FastSine{};
  if (x.exponent < SMALL_ARGUMENT_EXPONENT) return FastSine{x.negative, x.exponent, make_uint128(x.significand, 0)};
  if (x.exponent >= EXTENDED_SINE_DOMAIN_EXPONENT) return FastSine{};

  const FastReduced r = is_reduced_already(x) ? FastReduced{0, false, make_uint128(x.significand, 0), x.exponent}
                                              : reduce_fast(x.significand, x.exponent);
  const bool odd_quadrant = (r.quadrant & 1) != 0;
  FastSine out = odd_quadrant ? fast_cosine_of_reduced(r) : fast_sine_of_reduced(r);
  out.negative = sine_is_negative(x.negative, r.quadrant, r.negative);
  return out;
}

bool extended_sine_detail::rounding_is_certain(const FastSine& s) {
  const std::uint64_t low = low_word(s.significand);
  const std::uint64_t from_midpoint = low >= TOP_BIT ? low - TOP_BIT : TOP_BIT - low;
  return from_midpoint > ROUNDING_TEST_UNITS;
}

namespace {

// ---------------------------------------------------------------------------
// The accurate path: the same reduction and series on 256-bit fractions
// (AccurateFraction, Fraction<256> of big_int.h). Now u = 2^-256 is one unit.
// It runs about once in 2^41 arguments, so it is written for clarity on the
// generic template: its truncated product (multiply_high of big_int.h) is
// short by less than 2 * 4 = 8 units, a division by a small integer
// (Fraction's operator/) by less than 1 unit.

// Above the 256-bit fractions: 384 bits of 2/pi, and their product with the
// argument's significand.
constexpr int TWO_OVER_PI_BITS = 64 * static_cast<int>(std::size(extended_sine_detail::TWO_OVER_PI));
using TwoOverPiInteger = UInt<TWO_OVER_PI_BITS>;
using ReductionProduct = UInt<TWO_OVER_PI_BITS + 64>;

// floor(2/pi * 2^384) as an integer.
constexpr TwoOverPiInteger two_over_pi_integer() {
  std::array<std::uint64_t, TwoOverPiInteger::WORDS> words{};
  std::copy(std::begin(extended_sine_detail::TWO_OVER_PI), std::end(extended_sine_detail::TWO_OVER_PI), words.begin());
  return TwoOverPiInteger::from_words(words);
}
constexpr TwoOverPiInteger TWO_OVER_PI_INTEGER = two_over_pi_integer();

// The accurate reduced argument: |r| = magnitude * 2^(exponent + 1), as in
// FastReduced with 256 bits (magnitude in [1/2, 1), or zero for r = 0).
struct AccurateReduced {
  std::uint32_t quadrant = 0;
  bool negative = false;
  AccurateFraction magnitude{};
  std::int32_t exponent = 0;
};

// Reduces |x| = m * 2^(e - 63) as reduce_fast() does, with 384 bits of 2/pi
// and 256 bits of |f| and of pi/4, to r~ within rho < 2^-251.3 |r| of r.
//
// Bound. 384 bits of 2/pi: the fraction is short by less than 2^(e+1-384) <=
// 2^-361 (and 2^-384 for the ones' complement), relative to |f| > 2^-67.9:
// < 2^-293. Keeping 256 bits from the leading one: < 2^-255 relative. pi/4
// rounded to 256 bits: < 2^-257 of a value above 0.78, < 2^-256.6. The
// product of the kept fraction and pi/4, at least 0.39: < 8 units, <
// 2^-251.6. So rho < 2^-251.3 relative [A], for sin r~ and (times pi/4)
// cos r~ as on the fast path.
AccurateReduced reduce_accurate(std::uint64_t m, std::int32_t e) {
  // m * floor(2/pi * 2^384), exact, in 448 bits.
  const ReductionProduct product = multiply_by_word(TWO_OVER_PI_INTEGER, m);

  // |x| * 2/pi = product * 2^(e + 1 - 448): shifting left by e + 1 (0 to 23)
  // puts the binary point above the top word. The bits shifted out of the
  // top are the integer part, and the next 384 bits the fraction f, rounded
  // to the nearest quadrant as in reduce_fast(); the last word's bits lie
  // under the error of the 2/pi truncation and are dropped.
  const int shift = e + 1;
  const std::uint64_t integer_part = (product >> (ReductionProduct::BITS - shift)).low();
  auto f = TwoOverPiInteger::from((product << shift) >> 64);
  AccurateReduced out;
  out.negative = (f.word(TwoOverPiInteger::WORDS - 1) & TOP_BIT) != 0;
  out.quadrant = static_cast<std::uint32_t>(integer_part) + (out.negative ? 1u : 0u);
  if (out.negative) f = ~f;

  // 256 bits from the leading one of |f|: below 2^23 at most 67 zeros come
  // first (budget::FRACTION_MIN), so the 384 bits hold them. The count
  // stops where the bits would run out.
  constexpr int MOST_ZEROS = TWO_OVER_PI_BITS - AccurateFraction::BITS - 1;
  const int zeros = std::min(count_leading_zeros(f), MOST_ZEROS);
  const auto leading = AccurateFraction::from_integer(
      AccurateFraction::Integer::from((f << zeros) >> (TWO_OVER_PI_BITS - AccurateFraction::BITS)));
  if (leading.is_zero()) return out;  // f = 0 as far as the bits go: r = 0

  // |r| = leading * 2^-zeros * pi/4 * 2: the truncated product is at least
  // 0.39, so its leading bit is 2^-1 or 2^-2.
  out.exponent = -zeros;
  out.magnitude = normalize(multiply_high(leading, extended_sine_detail::QUARTER_PI), out.exponent);
  return out;
}

namespace budget {
constexpr double ACCURATE_RHO = (0x1p-361 + 0x1p-384) / FRACTION_MIN + 0x1p-255 + 0x1p-257 / 0.78 + 8 * 0x1p-256 / 0.39;
static_assert(ACCURATE_RHO < 0x1.9fdfp-252);  // 2^-251.3
}  // namespace budget

// Returns the shortfall w = 1 - S(z) of the series S(z) = sum_n (-z)^n / d_n
// through z^ACCURATE_TERMS: sin r / r for the sine (d_n = (2n+1)!), cos r for
// the cosine (d_n = (2n)!); within 21 units of the exact shortfall of the
// truncated series, for z~ within 9 units of z.
//
// The series run in the nested form: from w = 0, each step w' = (z~ - z~ w)
// / d with d = (2n+2)(2n+3) for the sine and (2n+1)(2n+2) for the cosine,
// n = K-1 down to 0, so d >= 2. An error E in w becomes at most (9 (1 + w) +
// 8 + z~ E) / d + 1 < 14 + 0.31 E in w', so it stays below 14 / (1 - 0.31)
// < 21 units [A].
//
// Truncation, now to z^26: the first term left out is z^27 / 55! for the
// sine (< 2^-261 relative, with sin r >= 0.9003 |r|) and z^27 / 54! for the
// cosine (< 2^-255 relative to cos r >= 0.7071) [A].
constexpr AccurateFraction accurate_shortfall(const AccurateFraction& z, bool cosine) {
  AccurateFraction w{};
  for (std::uint64_t n = extended_sine_detail::ACCURATE_TERMS; n-- > 0;) {
    const std::uint64_t divisor = cosine ? (2 * n + 1) * (2 * n + 2) : (2 * n + 2) * (2 * n + 3);
    w = (z - multiply_high(z, w)) / divisor;
  }
  return w;
}

namespace budget {
constexpr int ACCURATE_TERMS = extended_sine_detail::ACCURATE_TERMS;
constexpr double ACCURATE_SINE_TRUNCATION =
    power(Z_MAX, ACCURATE_TERMS + 1) / factorial(2 * ACCURATE_TERMS + 3) / SINE_RATIO_MIN;
constexpr double ACCURATE_COSINE_TRUNCATION =
    power(Z_MAX, ACCURATE_TERMS + 1) / factorial(2 * ACCURATE_TERMS + 2) / COSINE_MIN;
static_assert(ACCURATE_SINE_TRUNCATION < 0x1p-261);
static_assert(ACCURATE_COSINE_TRUNCATION < 0x1p-255);
// The error of the shortfall w in units: E' < STEP_ERROR + STEP_GAIN E.
constexpr double SQUARE_ERROR_UNITS = 9;
constexpr double MULTIPLY_ERROR_UNITS = 8;
static_assert(MULTIPLY_ERROR_UNITS == 2 * AccurateFraction::WORDS);
constexpr double SMALLEST_DIVISOR = 2;
constexpr double STEP_ERROR = (2 * SQUARE_ERROR_UNITS + MULTIPLY_ERROR_UNITS) / SMALLEST_DIVISOR + 1;
constexpr double STEP_GAIN = Z_MAX / SMALLEST_DIVISOR;
static_assert(STEP_ERROR <= 14 && STEP_GAIN < 0.31);
constexpr double SHORTFALL_ERROR_UNITS = 21;
static_assert(14 / (1 - 0.31) < SHORTFALL_ERROR_UNITS);
}  // namespace budget

// Returns sin |r| (odd_quadrant false) or cos r (true) for |r| <= pi/4.
//
// Bound, relative. z~ = r~^2: a truncated product then a shift, < 9 units.
// For the sine, |r~| (1 - w) with the product truncated: < 8 + 21 units of a
// value >= 0.450 (the normalized |r~| >= 1/2 times 1 - w = sin r / r >=
// 0.9003), < 2^-249.9 relative; with rho and the truncation, < 2^-251.3 +
// 2^-261 + 2^-249.9 < 2^-249.3 [A]. For the cosine, 1 - w is exact: < 21
// units of a value >= 0.7071, < 2^-251.0; with rho pi/4 and the truncation,
// < 2^-251.3 + 2^-255 + 2^-251.0 < 2^-249.9 [A]. Both lie inside
// ACCURATE_ERROR_BOUND = 2^-249, which is less than 2^-185 ulp.
AccurateSine accurate_sine_of_reduced(const AccurateReduced& r, bool odd_quadrant) {
  const bool zero = r.magnitude.is_zero();
  if (zero && !odd_quadrant) return AccurateSine{};
  // r^2 = magnitude^2 * 2^(2 exponent + 2), as a fraction: the truncated
  // product shifted down by -2 exponent - 2 >= 0.
  const AccurateFraction z =
      zero ? AccurateFraction{} : multiply_high(r.magnitude, r.magnitude) >> (-2 * r.exponent - 2);
  const AccurateFraction w = accurate_shortfall(z, odd_quadrant);
  if (odd_quadrant) {
    // 1 - w: exactly 1 when w is below the last bit (within 2^-256 of cos r),
    // else the fraction 0 - w, at least 0.707, whose top bit is set.
    if (w.is_zero()) return AccurateSine{false, 0, AccurateFraction::from_words({TOP_BIT, 0, 0, 0})};
    return AccurateSine{false, -1, AccurateFraction{} - w};
  }
  // |r| (1 - w), at least 0.449 in the fraction's scale.
  std::int32_t exponent = r.exponent;
  const AccurateFraction sine = normalize(r.magnitude - multiply_high(r.magnitude, w), exponent);
  return AccurateSine{false, exponent, sine};
}

namespace budget {
constexpr double ACCURATE_SINE_EVALUATION =
    (MULTIPLY_ERROR_UNITS + SHORTFALL_ERROR_UNITS) * 0x1p-256 / (0.5 * SINE_RATIO_MIN);
constexpr double ACCURATE_COSINE_EVALUATION = SHORTFALL_ERROR_UNITS * 0x1p-256 / COSINE_MIN;
static_assert(ACCURATE_SINE_EVALUATION < 0x1.125fp-250);  // 2^-249.9
static_assert(ACCURATE_RHO + ACCURATE_SINE_TRUNCATION + ACCURATE_SINE_EVALUATION <
              extended_sine_detail::ACCURATE_ERROR_BOUND);
static_assert(ACCURATE_RHO * QUARTER_PI_DOUBLE + ACCURATE_COSINE_TRUNCATION + ACCURATE_COSINE_EVALUATION <
              extended_sine_detail::ACCURATE_ERROR_BOUND);
}  // namespace budget

// On the accurate path, arguments below 2^ACCURATE_SMALL_ARGUMENT_EXPONENT
// are their own sine within its bound: sin x = x (1 - d), d < x^2/6 < 2^-262.
constexpr std::int32_t ACCURATE_SMALL_ARGUMENT_EXPONENT = -130;
static_assert(0x1p-260 / 6 < extended_sine_detail::ACCURATE_ERROR_BOUND);

// The accurate path's value rounded to 64 bits: the first word is the
// truncated significand, the other three the rest.
constexpr ExtendedParts round_accurate(const AccurateSine& s) {
  return round_to_extended(s.negative, s.exponent, s.significand.word(0), s.significand.word(1),
                           s.significand.word(2) != 0 || s.significand.word(3) != 0);
}

}  // namespace

AccurateSine extended_sine_detail::accurate_sine(const ExtendedParts& x) {
  if (x.significand == 0 || x.exponent >= EXTENDED_SINE_DOMAIN_EXPONENT) return AccurateSine{};
  const auto significand = AccurateFraction::from_words({x.significand, 0, 0, 0});
  if (x.exponent < ACCURATE_SMALL_ARGUMENT_EXPONENT) return AccurateSine{x.negative, x.exponent, significand};

  const AccurateReduced r = is_reduced_already(x) ? AccurateReduced{0, false, significand, x.exponent}
                                                  : reduce_accurate(x.significand, x.exponent);
  AccurateSine out = accurate_sine_of_reduced(r, (r.quadrant & 1) != 0);
  out.negative = sine_is_negative(x.negative, r.quadrant, r.negative);
  return out;
}

// ---------------------------------------------------------------------------
// The entry.

ExtendedParts extended_sine(const ExtendedParts& x) {
  const FastSine fast = extended_sine_detail::fast_sine(x);
  // The fast value decides unless it lies too close to a midpoint; then the
  // accurate value, 2^142 times closer, is rounded.
  if (extended_sine_detail::rounding_is_certain(fast)) return round_fast(fast);
  return round_accurate(extended_sine_detail::accurate_sine(x));
}
