#include "numeric/extended_sine.h"

#include <bit>
#include <cstdint>

#include "numeric/uint128.h"

// How it works
// ------------
// x = (-1)^s * m * 2^(e - 63) with a 64-bit integer m. For |x| <= pi/4 the
// polynomials take r = |x| as it is. Otherwise m is multiplied by the first
// 256 bits of 2/pi (Payne-Hanek with the whole constant in one product, which
// is enough below 2^23): the product's integer part, rounded to nearest,
// gives the quadrant k mod 4 and its fraction f, |f| <= 1/2, the reduced
// argument r = f * pi/2, |r| <= pi/4. sin(|x|) is then sin r, cos r, -sin r or
// -cos r for k = 0, 1, 2, 3.
//
// Everything after the argument is unpacked is fixed-point integer arithmetic
// on 128-bit words; each truncation is a named step below. A 128-bit fraction
// carries more bits than a double-double (about 106), takes fewer operations
// (a double-double product without a fused multiply-add is some twenty
// floating-point operations; here a product is three integer multiplies) and
// gives the same bits on every host by construction.
//
// Error bound
// -----------
// Write u = 2^-128 for one unit of a 128-bit fraction and z = r^2 <=
// (pi/4)^2 < 0.6169. A truncated product (multiply_high) is short by less
// than 2 units. The numbers were evaluated with mpmath.
//
// 1. Reduction (only for |x| > pi/4). The 256 bits of 2/pi are truncated, so
//    the fraction of m * 2/pi * 2^(e-63) is short by less than
//    m * 2^-256 * 2^(e-63) < 2^(e+1-256) <= 2^-233, and the ones' complement
//    taken for 1 - f adds 2^-256. Over all 64-bit x below 2^23, |r| > 2^-67.2
//    (the distance of a 64-bit value to the nearest multiple of pi/2, bounded
//    in each binade by the continued-fraction convergents of pi * 2^(62-e);
//    the closest is the value nearest 359 pi/2, e = 9), so |f| > 2^-67.9 and
//    this is below 2^-165 relative. Keeping 128 bits of |f| from its leading
//    one: < 2^-127 relative. pi/2 rounded to 128 bits: < 2^-128. Their product
//    truncated to 128 bits, whose leading bit is at 126 or 127: < 2^-125. So
//    the reduced argument r~ is within rho < 2^-124.5 of r, relative; sin r~
//    is then within rho of sin r, relative (|r cot r| <= 1), and cos r~ within
//    rho |r tan r| <= rho pi/4 < 2^-124.8 of cos r.
// 2. Truncation of the series. Both are alternating with decreasing terms for
//    z < 1, so each errs by less than its first term left out:
//      sin r = r (1 - z T(z)),  T = sum_{k=0}^{12} (-1)^k z^k / (2k+3)!,
//        error < |r| z^14 / 29!, < 2^-112.4 of sin r >= 0.9003 |r|;
//      cos r = 1 - z D(z),      D = sum_{k=0}^{12} (-1)^k z^k / (2k+2)!,
//        error < z^14 / 28!, < 2^-107.2 of cos r >= 0.7071.
// 3. Evaluation. z~ = r~^2: one truncated product then a shift down to the
//    fraction's scale, < 3u. Coefficients rounded: < u/2 each. Each Horner
//    step P = c - z~ P' adds < 2.5u to z~ times the error of P'; with
//    z~ < 0.6169 the error of T or D stays below 2.5u / (1 - 0.6169) < 6.6u.
//    The product z~ P: < 2u + 0.6169 * 6.6u, plus 3u * max(T, D) <= 1.5u
//    from z~: < 7.6u in z T or z D. For the sine that is < 2^-124.9 relative
//    (1 - z T >= 0.9003), and the product by r~ truncated to 128 bits adds
//    < 2 units of a value >= 0.9 * 2^127, < 2^-125.8. For the cosine the
//    subtraction from 1 is exact: < 7.6u / 0.7071 < 2^-124.5.
// Total, relative: sine < 2^-112.4 + 2^-124.9 + 2^-125.8 + 2^-124.5 < 2^-112.4;
// cosine < 2^-107.2 + 2^-124.5 + 2^-124.8 < 2^-107.2. So the unrounded value
// is within 2^-107 |sin x| of sin x. A 64-bit ulp of the result is at least
// 2^-64 |sin x|, so that is less than 2^-43 ulp: the rounding to 64 bits
// gives the correctly rounded sine unless sin x lies within 2^-107 |sin x|
// (2^-43 ulp) of a midpoint between two 64-bit values. It is never exactly
// a midpoint (sin x is transcendental for rational x != 0), so true ties do
// not arise.
//
// Below 2^-64 the sine is returned as x itself: sin x = x (1 - d) with
// 0 < d < x^2/6 < 2^-130.5, inside the bound above; and as the 64-bit value
// next below |x| is at least 2^-65 |x| away, x is also the correctly rounded
// sine. (That holds from 2^-32 down; the cut is lower so that the unrounded
// value keeps the bound everywhere.)

namespace {

using extended_sine_detail::UnroundedSine;

// Arguments below 2^SMALL_ARGUMENT_EXPONENT are their own sine (see above).
constexpr std::int32_t SMALL_ARGUMENT_EXPONENT = -64;

constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << 63;

// The 128-bit fractions of the computation are UInt128 values: every
// operation on them here is exact modulo 2^128 or a named truncation.
using Fraction = UInt128;

// Returns p with a * b / 2^128 - 2 < p <= a * b / 2^128: the product of two
// 128-bit fractions, truncated to a 128-bit fraction. This truncation is the
// only rounding of a product in the polynomials and the reduction.
//
// a * b = a1 b1 2^128 + (a1 b0 + a0 b1) 2^64 + a0 b0 in 64-bit halves. The
// middle column is summed exactly and its part from 2^128 up joins a1 b1;
// its low word (less than 1 unit) and a0 b0 / 2^128 (less than 1 unit) are
// dropped. Leaving out a0 b0 saves a quarter of the multiplications.
constexpr Fraction multiply_high(Fraction a, Fraction b) {
  const std::uint64_t a1 = high_word(a), a0 = low_word(a);
  const std::uint64_t b1 = high_word(b), b0 = low_word(b);
  const Fraction low_high = multiply_64x64(a0, b1);
  // Below 2^128: a1 b0 <= (2^64 - 1)^2 leaves room for one more word.
  const Fraction column = multiply_64x64(a1, b0) + Fraction{low_word(low_high)};
  return multiply_64x64(a1, b1) + (column >> 64) + (low_high >> 64);
}

// Returns the 64 bits of high:low starting n bits below the top of high,
// that is (high << n) | (low >> (64 - n)), for 0 <= n <= 63. (low >> 1) >>
// (63 - n) is low >> (64 - n) made safe for n = 0.
constexpr std::uint64_t funnel_shift(std::uint64_t high, std::uint64_t low, int n) {
  return (high << n) | ((low >> 1) >> (63 - n));
}

// Returns floor(a / 2^n), for every n >= 0. Below 64 without a branch on n:
// the reduced argument's size varies from one sample to the next, and a
// mispredicted branch costs more than the shift.
constexpr Fraction shift_right(Fraction a, std::int32_t n) {
  if (n >= 128) return Fraction{};
  if (n >= 64) return Fraction{high_word(a) >> (n - 64)};
  // (high << 1) << (63 - n) is high << (64 - n) made safe for n = 0.
  return make_uint128(high_word(a) >> n, (low_word(a) >> n) | ((high_word(a) << 1) << (63 - n)));
}

constexpr bool top_bit_set(Fraction a) { return (high_word(a) & TOP_BIT) != 0; }
constexpr bool is_zero(Fraction a) { return a == Fraction{}; }

// The reduced argument: |r| = magnitude * 2^(exponent - 127) with the top bit
// of magnitude set (or magnitude zero for r = 0), the sign of r, and the
// quadrant k mod 4 (only its two low bits are meaningful).
struct Reduced {
  std::uint32_t quadrant = 0;
  bool negative = false;
  Fraction magnitude{};
  std::int32_t exponent = 0;
};

// Returns a shifted left until its top bit is set, with `exponent` lowered by
// the shift; a has one of its top two bits set. Without a branch: whether the
// shift is needed is a coin toss from one sample to the next.
constexpr Fraction normalize_by_one(Fraction a, std::int32_t& exponent) {
  const int shift = top_bit_set(a) ? 0 : 1;
  exponent -= shift;
  return a << shift;
}

// Reduces |x| = m * 2^(e - 63), for -1 <= e < EXTENDED_SINE_DOMAIN_EXPONENT
// and m with its top bit set, to r = |x| - k pi/2 with |r| <= pi/4 (up to the
// error of step 1 above).
Reduced reduce(std::uint64_t m, std::int32_t e) {
  using extended_sine_detail::TWO_OVER_PI;
  // m * floor(2/pi * 2^256), exact, as five words p4 (most significant) to
  // p0. Each step is m * word + carry < 2^128.
  const Fraction t0 = multiply_64x64(m, TWO_OVER_PI[3]);
  const Fraction t1 = multiply_64x64(m, TWO_OVER_PI[2]) + Fraction{high_word(t0)};
  const Fraction t2 = multiply_64x64(m, TWO_OVER_PI[1]) + Fraction{high_word(t1)};
  const Fraction t3 = multiply_64x64(m, TWO_OVER_PI[0]) + Fraction{high_word(t2)};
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
  Reduced out;
  out.negative = (f0 & TOP_BIT) != 0;
  out.quadrant = static_cast<std::uint32_t>(integer_part) + (out.negative ? 1u : 0u);
  const std::uint64_t flip = out.negative ? ~std::uint64_t{0} : 0;
  f0 ^= flip;
  f1 ^= flip;
  f2 ^= flip;
  f3 ^= flip;

  // Keep the 128 bits from the leading one of |f|; the rest is below the
  // precision the polynomials use (step 1 above: < 2^-127 relative). Below
  // 2^23, |f| > 2^-68, so at most one whole word of zeros comes first.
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
  const Fraction leading = make_uint128(funnel_shift(f0, f1, bit), funnel_shift(f1, f2, bit));

  // |r| = leading * 2^(-128 - leading_zeros) * HALF_PI * 2^-127; the product
  // is truncated to its top 128 bits (< 2^-126 relative, step 1), whose
  // leading bit is at 127 or 126.
  out.exponent = -leading_zeros;
  out.magnitude = normalize_by_one(multiply_high(leading, extended_sine_detail::HALF_PI), out.exponent);
  return out;
}

// Returns z = r^2 as a 128-bit fraction (r^2 * 2^128, truncated), for
// |r| = magnitude * 2^(exponent - 127) < 1.
constexpr Fraction square(const Reduced& r) {
  // magnitude^2 / 2^128 truncated (first truncation), then shifted down to
  // the fraction's scale (second truncation): r^2 = square * 2^(2 exponent - 126).
  return shift_right(multiply_high(r.magnitude, r.magnitude), -2 * r.exponent - 2);
}

// Returns sum_k (-1)^k coefficients[k] z^k as a 128-bit fraction, by Horner's
// rule with every product truncated, for coefficients that fall by a factor
// of 12 or more from one term to the next and z < 0.62. Every partial sum is
// then positive: each product z P' is below z times the next coefficient, at
// most a nineteenth of the coefficient it is subtracted from. The loop is
// unrolled so the compiler keeps the partial sum in registers (GCC otherwise
// stores it to the stack at every step); other compilers ignore the pragma.
constexpr Fraction alternating_series(const Fraction (&coefficients)[extended_sine_detail::POLYNOMIAL_TERMS],
                                      Fraction z) {
  constexpr int last = extended_sine_detail::POLYNOMIAL_TERMS - 1;
  Fraction sum = coefficients[last];
#pragma GCC unroll 16
  for (int k = last - 1; k >= 0; --k) sum = coefficients[k] - multiply_high(z, sum);
  return sum;
}

// Returns sin |r| for 0 <= |r| <= pi/4.
UnroundedSine sine_of_reduced(const Reduced& r) {
  if (is_zero(r.magnitude)) return UnroundedSine{};
  const Fraction z = square(r);
  // 1 - sin(r)/r = z T(z), a fraction below 0.1.
  const Fraction shortfall = multiply_high(z, alternating_series(extended_sine_detail::SINE_COEFFICIENTS, z));
  // |r| (1 - z T), with the product truncated; at least 0.9 |r|, so the
  // leading bit moves down by at most one place.
  std::int32_t exponent = r.exponent;
  const Fraction sine = normalize_by_one(r.magnitude - multiply_high(r.magnitude, shortfall), exponent);
  return UnroundedSine{false, exponent, sine};
}

// Returns cos r for 0 <= |r| <= pi/4.
UnroundedSine cosine_of_reduced(const Reduced& r) {
  const Fraction z = is_zero(r.magnitude) ? Fraction{} : square(r);
  // 1 - cos r = z D(z), a fraction below 0.293.
  const Fraction shortfall = multiply_high(z, alternating_series(extended_sine_detail::COSINE_COEFFICIENTS, z));
  // Exactly 1 when the shortfall is below the last fraction bit: that is
  // within 2^-128 of cos r, as close as the fraction could come.
  if (is_zero(shortfall)) return UnroundedSine{false, 0, make_uint128(TOP_BIT, 0)};
  // 1 - z D as a 128-bit fraction, exact; at least 0.707, so its top bit is
  // set and the value is cosine * 2^-128 = cosine * 2^(-1 - 127).
  return UnroundedSine{false, -1, Fraction{} - shortfall};
}

// Returns u rounded to a 64-bit significand, to nearest with ties to even:
// the high word is the truncated significand, the low word's top bit the
// rounding bit and its other bits the sticky bits. This is the only rounding
// of the result.
ExtendedParts round_to_extended(const UnroundedSine& u) {
  std::uint64_t significand = high_word(u.significand);
  if (significand == 0) return ExtendedParts{};
  std::int32_t exponent = u.exponent;
  const bool round_bit = (low_word(u.significand) & TOP_BIT) != 0;
  const bool sticky = (low_word(u.significand) << 1) != 0;
  if (round_bit && (sticky || (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of the top: the next power of two
      significand = TOP_BIT;
      exponent += 1;
    }
  }
  return ExtendedParts{u.negative, exponent, significand};
}

}  // namespace

namespace extended_sine_detail {

UnroundedSine unrounded_sine(const ExtendedParts& x) {
  if (x.significand == 0) return UnroundedSine{};
  if (x.exponent < SMALL_ARGUMENT_EXPONENT)
    return UnroundedSine{x.negative, x.exponent, make_uint128(x.significand, 0)};
  if (x.exponent >= EXTENDED_SINE_DOMAIN_EXPONENT) return UnroundedSine{};

  // Up to pi/4 (below 1/2, or in [1/2, 1) up to the high word of HALF_PI,
  // which is floor(pi/4 * 2^64)) the argument is already reduced, exactly.
  const bool reduced_already = x.exponent < -1 || (x.exponent == -1 && x.significand <= high_word(HALF_PI));
  const Reduced r = reduced_already ? Reduced{0, false, make_uint128(x.significand, 0), x.exponent}
                                    : reduce(x.significand, x.exponent);

  // sin(|x|) = sin r, cos r, -sin r, -cos r in quadrants 0 to 3; sin is odd
  // and cos even in r; and sin(x) = -sin(|x|) for negative x.
  const bool odd_quadrant = (r.quadrant & 1) != 0;
  UnroundedSine out = odd_quadrant ? cosine_of_reduced(r) : sine_of_reduced(r);
  out.negative = x.negative != ((r.quadrant & 2) != 0);
  if (!odd_quadrant && r.negative) out.negative = !out.negative;
  return out;
}

}  // namespace extended_sine_detail

ExtendedParts extended_sine(const ExtendedParts& x) {
  return round_to_extended(extended_sine_detail::unrounded_sine(x));
}
