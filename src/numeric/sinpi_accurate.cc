// SPDX-License-Identifier: MIT
#include "numeric/sinpi_accurate.h"

#include <array>
#include <cstdint>

// How it works
// ------------
// x = n / D, D = d_high d_low, 0 <= x < 2. The symmetries of the sine take
// x to [0, 1/4] on the integers, exactly: sin(pi x) = -sin(pi (x - 1)) for
// x >= 1, sin(pi x) = sin(pi (1 - x)) above 1/2, and above 1/4 sin(pi x) =
// cos(pi (1/2 - x)) with 1/2 - x = (D - 2n) / 2D below 1/4. What is left is
// u = m / q in [0, 1/4], q = D or 2D, and sin(pi u) or cos(pi u).
//
// u becomes a fraction of Bits bits from its leading one: floor(m 2^s / q)
// by two exact word divisions (floor(floor(a / b) / c) = floor(a / (b c))),
// with s chosen so that the quotient has Bits + 1 or Bits + 2 bits, then cut
// to Bits. r = pi u = 4 u * pi/4 is the truncated product with floor(pi/4 *
// 2^Bits), at most pi/4, and from there the series are those of the
// accurate path of numeric/extended_sine.cc on Fraction<Bits>: z = r^2, the
// shortfall w = 1 - S(z) of sin(r)/r or cos(r) in the nested form w' = (z -
// z w) / d, and sin r = |r| (1 - w) or cos r = 1 - w.
//
// Error bound (relative; one unit is 2^-Bits, WORDS = Bits / 64, a
// truncated product is short by less than 2 WORDS units; the sum is
// sinpi_accurate_detail::error_bound, checked against SINPI_ACCURATE_ERROR
// by static_asserts in the header)
// -----------
// 1. The argument. The quotient is short by less than 1 unit of its last
//    bit and the cut drops less than one unit of the last kept bit: u~ is
//    within 3 * 2^-Bits of u, relative (the kept fraction is at least 1/2).
//    floor(pi/4 * 2^Bits) is short by less than 1 unit of a value above
//    0.785, and the product of the two fractions (at least 1/2 * 0.785 =
//    0.39) by 2 WORDS units. This rho carries to sin r~ at most unchanged
//    (|r cot r| <= 1), and to cos r~ times |r tan r| <= pi/4.
// 2. The series run to z^K, K = series_terms<Bits>(), so that the first term
//    left out is below 2^-(Bits+2) of the value (alternating series with
//    falling terms, z <= (pi/4)^2 < 0.617).
// 3. Evaluation. z~ = r~^2: a truncated product, then a shift down (the
//    shift only shrinks the error, and truncates by less than 1 unit): <
//    2 WORDS + 1 units. A step w' = (z~ - z~ w) / d with d >= 2 takes an error
//    E in w to less than (2 (2 WORDS + 1) + 2 WORDS + z~ E) / d + 1 units (the
//    error of z~ counts once in z~ and once times w < 1 in z~ w), so E stays
//    below that fixed point, step / (1 - 0.31). The sine's last product
//    adds 2 WORDS units, of a value of at least 1/2 * 0.9003 in the
//    fraction's scale; the cosine's 1 - w is exact and at least 0.7071.
// At 128 bits that is 2^-122.3, at 256 bits 2^-249.5, at 512 bits
// 2^-504.6: within SINPI_ACCURATE_ERROR = 2^-(Bits-8) at each.

namespace {

// floor(pi/4 * 2^Bits): the first Bits / 64 words of the stored constant.
template <int Bits>
constexpr Fraction<Bits> quarter_pi() {
  static_assert(Bits <= sinpi_accurate_detail::MAX_BITS);
  std::array<std::uint64_t, Bits / 64> words{};
  for (int i = 0; i < Bits / 64; ++i) words[i] = sinpi_accurate_detail::QUARTER_PI[i];
  return Fraction<Bits>::from_words(words);
}

// The number of bits of a; 0 for zero.
template <int B>
constexpr int bit_length(const UInt<B>& a) {
  return B - count_leading_zeros(a);
}

// u = m / (q_high d_low) as f * 2^exponent, f a Bits-bit fraction with its
// top bit set; 0 < m < q_high d_low.
template <int Bits>
WideReal<Bits> fraction_of(const UInt<128>& m, std::uint64_t q_high, std::uint64_t d_low) {
  // Room for m shifted left by up to Bits + 129 - 1 bits: the shifted value
  // has Bits + bit_length(q) + 1 <= Bits + 128 bits.
  using Wide = UInt<Bits + 192>;
  const UInt<128> q = multiply(UInt<64>(q_high), UInt<64>(d_low));
  const int shift = Bits + bit_length(q) - bit_length(m) + 1;
  const Wide scaled = Wide::from(m) << shift;
  // floor(m 2^shift / q), exact; in [2^Bits, 2^(Bits+2)).
  const Wide quotient = divide_with_remainder(divide_with_remainder(scaled, d_low).quotient, q_high).quotient;
  const int length = bit_length(quotient);
  WideReal<Bits> out;
  out.significand = Fraction<Bits>::from_integer(UInt<Bits>::from(quotient >> (length - Bits)));
  out.exponent = length - shift;  // u = quotient 2^-shift = f 2^(length - shift), f = quotient 2^-length
  return out;
}

// The shortfall w = 1 - S(z) of S(z) = sum_n (-z)^n / d_n through
// z^series_terms: sin r / r for the sine (d_n = (2n+1)!), cos r for the
// cosine (d_n = (2n)!).
template <int Bits>
Fraction<Bits> shortfall(const Fraction<Bits>& z, bool cosine) {
  Fraction<Bits> w{};
  for (std::uint64_t n = sinpi_accurate_detail::series_terms<Bits>(); n-- > 0;) {
    const std::uint64_t divisor = cosine ? (2 * n + 1) * (2 * n + 2) : (2 * n + 2) * (2 * n + 3);
    w = (z - multiply_high(z, w)) / divisor;
  }
  return w;
}

}  // namespace

template <int Bits>
WideReal<Bits> sinpi_accurate(const UInt<128>& numerator, std::uint64_t d_high, std::uint64_t d_low) {
  const UInt<128> d = multiply(UInt<64>(d_high), UInt<64>(d_low));
  // The symmetries, on the integers.
  UInt<128> n = numerator;
  WideReal<Bits> out;
  if (n >= d) {
    out.negative = true;
    n = n - d;
  }
  if ((n << 1) > d) n = d - n;
  const bool cosine = (n << 2) > d;
  // sin(pi n / d) or cos(pi m / 2d).
  const UInt<128> m = cosine ? d - (n << 1) : n;
  if (m.is_zero()) {
    if (!cosine) return WideReal<Bits>{};  // sin 0 (and sin pi, as +0)
    out.exponent = 1;                      // cos 0 = 1 = 1/2 * 2^1
    out.significand = Fraction<Bits>::from_integer(UInt<Bits>(1) << (Bits - 1));
    return out;
  }
  const WideReal<Bits> u = fraction_of<Bits>(m, cosine ? 2 * d_high : d_high, d_low);

  // |r| = 4 u pi/4 = (f * pi/4) 2^(exponent + 2), the product in [0.39, 0.79).
  std::int32_t exponent = u.exponent + 2;
  const Fraction<Bits> r = normalize(multiply_high(u.significand, quarter_pi<Bits>()), exponent);
  // z = r^2 = (r_f^2) 2^(2 exponent), exponent <= 0: the truncated square
  // shifted down.
  const Fraction<Bits> z = multiply_high(r, r) >> (-2 * exponent);
  const Fraction<Bits> w = shortfall(z, cosine);
  if (cosine) {
    // 1 - w: exactly 1 when w is below the last bit, else the fraction
    // 0 - w, at least 0.707, whose top bit is set.
    if (w.is_zero()) {
      out.exponent = 1;
      out.significand = Fraction<Bits>::from_integer(UInt<Bits>(1) << (Bits - 1));
    } else {
      out.exponent = 0;
      out.significand = Fraction<Bits>{} - w;
    }
    return out;
  }
  // |r| (1 - w), at least 0.45 in the fraction's scale.
  out.exponent = exponent;
  out.significand = normalize(r - multiply_high(r, w), out.exponent);
  return out;
}

template WideReal<128> sinpi_accurate<128>(const UInt<128>&, std::uint64_t, std::uint64_t);
template WideReal<256> sinpi_accurate<256>(const UInt<128>&, std::uint64_t, std::uint64_t);
template WideReal<512> sinpi_accurate<512>(const UInt<128>&, std::uint64_t, std::uint64_t);
