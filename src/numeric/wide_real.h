// SPDX-License-Identifier: MIT
#pragma once

// A real number on a wide fraction, and its rounding to an integer or to a
// binary32 where an error bound allows it: the last step of a correctly
// rounded sample computed on big_int.h's fractions.

#include <bit>
#include <cstdint>
#include <optional>

#include "numeric/big_int.h"

// (-1)^negative * significand * 2^exponent, the significand a fraction in
// [1/2, 1) (top bit set), or zero for the value 0.
template <int Bits>
struct WideReal {
  bool negative = false;
  std::int32_t exponent = 0;
  Fraction<Bits> significand{};
};

// (-1)^negative * magnitude * 2^exponent for an integer magnitude: a product
// on its way to rounding, with its error counted in units of 2^exponent.
template <int Bits>
struct WideValue {
  bool negative = false;
  std::int32_t exponent = 0;
  UInt<Bits> magnitude{};
};

namespace wide_real_detail {

// Whether rem, the bits below a rounding position of weight 2^p, lies
// farther than 2^error_bits from the midpoint 2^(p-1): then every value
// within 2^error_bits units rounds as this one does. Also returns whether
// it rounds up (rem above the midpoint). p >= 1, p < Bits.
template <int Bits>
constexpr bool clear_of_midpoint(const UInt<Bits>& rem, int p, int error_bits, bool& up) {
  const UInt<Bits> half = UInt<Bits>(1) << (p - 1);
  up = rem > half;
  const UInt<Bits> distance = up ? rem - half : half - rem;
  return error_bits < 0 ? !distance.is_zero() : distance > (UInt<Bits>(1) << error_bits);
}

}  // namespace wide_real_detail

// The nearest integer to v, when every value within 2^error_bits units
// (of 2^exponent) of v has the same nearest integer; otherwise nothing.
// |v| below 2^62.
template <int Bits>
constexpr std::optional<std::int64_t> round_to_integer(const WideValue<Bits>& v, int error_bits) {
  // Sixty-four bits of room above the magnitude, so that the midpoint is a
  // value of the type even where v < 1/2.
  using Wide = UInt<Bits + 64>;
  const Wide m = Wide::from(v.magnitude);
  const int p = -v.exponent;                     // the bits below the point
  if (p <= error_bits + 1) return std::nullopt;  // the error reaches a quarter: never asked for
  if (p >= Bits + 2) return 0;                   // v < 1/4, and the error below 2^-3
  bool up = false;
  const Wide rem = m - ((m >> p) << p);
  if (!wide_real_detail::clear_of_midpoint(rem, p, error_bits, up)) return std::nullopt;
  const auto magnitude = static_cast<std::int64_t>((m >> p).low()) + (up ? 1 : 0);
  return v.negative ? -magnitude : magnitude;
}

// The bits of the nearest binary32 to v, when every value within
// 2^error_bits units of v has the same nearest binary32; otherwise
// nothing. v is not zero and lies in the normal binary32 range, far from
// its ends (the tone's values do: 2^-122 < |v| <= 1 + 2^-24).
template <int Bits>
constexpr std::optional<std::uint32_t> round_to_binary32(const WideValue<Bits>& v, int error_bits) {
  constexpr int SIGNIFICAND_BITS = 24;
  constexpr int EXPONENT_BIAS = 127;
  constexpr std::uint32_t SIGN_BIT = std::uint32_t{1} << 31;
  const int length = Bits - count_leading_zeros(v.magnitude);
  const int p = length - SIGNIFICAND_BITS;  // the bits below the last kept one
  if (p <= error_bits + 1) return std::nullopt;
  bool up = false;
  const UInt<Bits> rem = v.magnitude - ((v.magnitude >> p) << p);
  if (!wide_real_detail::clear_of_midpoint(rem, p, error_bits, up)) return std::nullopt;
  // kept in [2^23, 2^24]: 2^24 where rounding up carries out.
  std::uint64_t kept = (v.magnitude >> p).low() + (up ? 1 : 0);
  int scale = p + v.exponent;  // |v| rounded = kept * 2^scale
  if (kept >> SIGNIFICAND_BITS != 0) {
    kept >>= 1;
    ++scale;
  }
  const auto biased = static_cast<std::uint32_t>(scale + (SIGNIFICAND_BITS - 1) + EXPONENT_BIAS);
  const std::uint32_t bits =
      (biased << (SIGNIFICAND_BITS - 1)) | static_cast<std::uint32_t>(kept & ((std::uint64_t{1} << 23) - 1));
  return v.negative ? bits | SIGN_BIT : bits;
}
