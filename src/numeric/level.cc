// SPDX-License-Identifier: MIT
#include "numeric/level.h"

#include <array>
#include <cmath>
#include <cstdint>

// How it works
// ------------
// a = 10^(-L / (20 10^6)) = 2^-t with t = L log2(10) / (20 10^6) =
// L (log2(10) / 4) / DIVISOR. t~ = floor(L floor(log2(10)/4 2^Bits) /
// DIVISOR) 2^-Bits, exact integer work but for the two floors; its integer
// part m and fraction f give a = 2^-m e^(-g), g = f ln 2 < 0.694.
// e^-g = sum_n (-g)^n / n! in the nested form 1 - w, w = g (1 - w') / 1,
// w' = g (1 - w'') / 2, ...: each step w = (g - g w) / (n + 1) on the
// fraction, as the sine's series are computed.
//
// Error bound (relative; one unit is 2^-Bits; level_detail::error_bound
// adds it up, and the header checks it against DECIBEL_AMPLITUDE_ERROR)
// -----------
// 1. The argument. floor(log2(10)/4 2^Bits) is short by less than 1 unit,
//    times L; the division by DIVISOR truncates by less than 1 unit more: t~
//    is short by less than L / DIVISOR + 1 units. 2^-t is continuous in t
//    across the integers, so that is ln 2 times as much of a, relative,
//    whichever integer m it puts t~ next to. g~, the truncated product of f
//    and floor(ln 2 2^Bits), is short of f ln 2 by less than 1 + 2 WORDS
//    units, relative to e^-g at most the same.
// 2. The evaluation, for g~: each step takes an error E in w to (2 WORDS +
//    g E) / (n + 1) + 1 units, n + 1 from series_terms down to 1; the
//    series left out is below ln2^(K+1) / (K+1)! (alternating, falling
//    terms). Both are absolute errors of 1 - w against e^-g >= 1/2.

namespace {

template <int Bits>
constexpr Fraction<Bits> stored_fraction(const std::uint64_t (&words)[level_detail::MAX_BITS / 64]) {
  static_assert(Bits <= level_detail::MAX_BITS);
  std::array<std::uint64_t, Bits / 64> first{};
  for (int i = 0; i < Bits / 64; ++i) first[i] = words[i];
  return Fraction<Bits>::from_words(first);
}

}  // namespace

template <int Bits>
WideReal<Bits> decibel_amplitude(std::uint64_t level_micro) {
  // t~ 2^Bits = floor(L floor(log2(10)/4 2^Bits) / DIVISOR): its top word is
  // the integer part m (below 67 for L <= DECIBEL_LEVEL_LIMIT), the rest f.
  const UInt<Bits + 64> scaled =
      divide_with_remainder(
          multiply_by_word(stored_fraction<Bits>(level_detail::LOG2_10_QUARTER).integer(), level_micro),
          level_detail::DIVISOR)
          .quotient;
  const auto m = static_cast<std::int32_t>((scaled >> Bits).low());
  const auto f = Fraction<Bits>::from_integer(UInt<Bits>::from(scaled));
  const Fraction<Bits> g = multiply_high(f, stored_fraction<Bits>(level_detail::LN2));
  Fraction<Bits> w{};
  for (std::uint64_t n = level_detail::series_terms<Bits>(); n-- > 0;) w = (g - multiply_high(g, w)) / (n + 1);
  WideReal<Bits> out;
  if (w.is_zero()) {
    // e^-g = 1 within the last bit: a = 2^-m = 1/2 2^(1 - m).
    out.exponent = 1 - m;
    out.significand = Fraction<Bits>::from_integer(UInt<Bits>(1) << (Bits - 1));
    return out;
  }
  // 1 - w, at least 1/2 but for the error: its top bit set, or the next.
  out.exponent = -m;
  out.significand = normalize(Fraction<Bits>{} - w, out.exponent);
  return out;
}

double decibel_amplitude_double(std::uint64_t level_micro) {
  const WideReal<256> a = decibel_amplitude<256>(level_micro);
  // Scaling by a power of two is exact: a > 2^-90 is a normal double.
  return std::ldexp(to_double(a.significand), a.exponent);
}

template WideReal<128> decibel_amplitude<128>(std::uint64_t);
template WideReal<256> decibel_amplitude<256>(std::uint64_t);
template WideReal<512> decibel_amplitude<512>(std::uint64_t);
