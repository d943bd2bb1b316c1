#pragma once

// The one unsigned 128-bit integer of the numeric code, `UInt128`: the
// compiler's `unsigned __int128` where it has one (`__SIZEOF_INT128__`), else
// `PortableUInt128`, two 64-bit halves with the same operators. Defining
// TONEGEN_NO_INT128 picks the halves on every host, so that they are built
// and tested end to end where the compiler's type exists too.
//
// All of it is exact integer arithmetic modulo 2^128: there is no rounding
// here. Shift counts lie in [0, 127], as for the built-in type.
//
// Beside the operators, a few free functions serve both types alike:
// make_uint128, high_word, low_word, count_leading_zeros, the 64 x 64 ->
// 128-bit product (multiply_64x64) and the 128 / 64-bit division
// (divide_by_word). PortableUInt128 is always compiled, so that a test can
// compare it with the compiler's type on a host that has one.

#include <bit>
#include <cstdint>

// An unsigned 128-bit integer as two 64-bit halves: high * 2^64 + low.
class PortableUInt128 {
 public:
  constexpr PortableUInt128() = default;
  // Implicit, as the conversion to the built-in type is.
  constexpr PortableUInt128(std::uint64_t low) : low_(low) {}
  static constexpr PortableUInt128 from_words(std::uint64_t high, std::uint64_t low) {
    return PortableUInt128(high, low);
  }

  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }
  // The low 64 bits, as the built-in conversion gives them.
  constexpr explicit operator std::uint64_t() const { return low_; }

  friend constexpr PortableUInt128 operator+(PortableUInt128 a, PortableUInt128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return PortableUInt128(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
  }
  friend constexpr PortableUInt128 operator-(PortableUInt128 a, PortableUInt128 b) {
    return PortableUInt128(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  friend constexpr PortableUInt128 operator^(PortableUInt128 a, PortableUInt128 b) {
    return PortableUInt128(a.high_ ^ b.high_, a.low_ ^ b.low_);
  }
  friend constexpr PortableUInt128 operator|(PortableUInt128 a, PortableUInt128 b) {
    return PortableUInt128(a.high_ | b.high_, a.low_ | b.low_);
  }
  friend constexpr PortableUInt128 operator&(PortableUInt128 a, PortableUInt128 b) {
    return PortableUInt128(a.high_ & b.high_, a.low_ & b.low_);
  }

  // For count in [0, 127]. Below 64, shifting by 1 and then by 63 - count
  // moves the bits across the word boundary without a shift by 64 when count
  // is 0.
  friend constexpr PortableUInt128 operator<<(PortableUInt128 a, int count) {
    if (count >= 64) return PortableUInt128(a.low_ << (count - 64), 0);
    return PortableUInt128((a.high_ << count) | ((a.low_ >> 1) >> (63 - count)), a.low_ << count);
  }
  friend constexpr PortableUInt128 operator>>(PortableUInt128 a, int count) {
    if (count >= 64) return PortableUInt128(0, a.high_ >> (count - 64));
    return PortableUInt128(a.high_ >> count, (a.low_ >> count) | ((a.high_ << 1) << (63 - count)));
  }

  friend constexpr bool operator==(PortableUInt128, PortableUInt128) = default;

 private:
  constexpr PortableUInt128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

constexpr PortableUInt128 make_portable_uint128(std::uint64_t high, std::uint64_t low) {
  return PortableUInt128::from_words(high, low);
}
constexpr std::uint64_t high_word(PortableUInt128 a) { return a.high(); }
constexpr std::uint64_t low_word(PortableUInt128 a) { return a.low(); }

#if defined(__SIZEOF_INT128__) && !defined(TONEGEN_NO_INT128)
#define TONEGEN_HAVE_INT128 1
// The compiler's own 128-bit type, marked as the extension it is so that
// pedantic builds accept it.
__extension__ typedef unsigned __int128 NativeUInt128;

constexpr NativeUInt128 make_native_uint128(std::uint64_t high, std::uint64_t low) {
  return (static_cast<NativeUInt128>(high) << 64) | low;
}
constexpr std::uint64_t high_word(NativeUInt128 a) { return static_cast<std::uint64_t>(a >> 64); }
constexpr std::uint64_t low_word(NativeUInt128 a) { return static_cast<std::uint64_t>(a); }

using UInt128 = NativeUInt128;
constexpr UInt128 make_uint128(std::uint64_t high, std::uint64_t low) { return make_native_uint128(high, low); }
#else
using UInt128 = PortableUInt128;
constexpr UInt128 make_uint128(std::uint64_t high, std::uint64_t low) { return make_portable_uint128(high, low); }
#endif

// The number of zero bits above the leading one; 128 for zero.
template <typename Wide>
constexpr int count_leading_zeros(Wide a) {
  return high_word(a) != 0 ? std::countl_zero(high_word(a)) : 64 + std::countl_zero(low_word(a));
}

namespace uint128_detail {

// The halves of a 64-bit word used as base-2^32 digits.
inline constexpr unsigned HALF_BITS = 32;
inline constexpr std::uint64_t HALF_BASE = std::uint64_t{1} << HALF_BITS;
inline constexpr std::uint64_t HALF_MASK = HALF_BASE - 1;

}  // namespace uint128_detail

// Returns the exact product a * b, for every a and b, from four 32 x 32-bit
// products.
constexpr PortableUInt128 multiply_64x64_portable(std::uint64_t a, std::uint64_t b) {
  using uint128_detail::HALF_BITS;
  using uint128_detail::HALF_MASK;
  const std::uint64_t a_lo = a & HALF_MASK, a_hi = a >> HALF_BITS;
  const std::uint64_t b_lo = b & HALF_MASK, b_hi = b >> HALF_BITS;
  // Four partial products, each below 2^64.
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  // The middle column: (2^32 - 1) + 2 * (2^32 - 1) fits in 64 bits with room to spare.
  const std::uint64_t middle = (lo_lo >> HALF_BITS) + (hi_lo & HALF_MASK) + (lo_hi & HALF_MASK);
  return make_portable_uint128(hi_hi + (hi_lo >> HALF_BITS) + (lo_hi >> HALF_BITS) + (middle >> HALF_BITS),
                               (middle << HALF_BITS) | (lo_lo & HALF_MASK));
}

// Returns the exact product a * b, for every a and b.
constexpr UInt128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#ifdef TONEGEN_HAVE_INT128
  return static_cast<UInt128>(a) * b;
#else
  return multiply_64x64_portable(a, b);
#endif
}

// The quotient and remainder of a division: numerator = quotient * divisor +
// remainder, remainder < divisor.
struct WordDivision {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;

  friend constexpr bool operator==(const WordDivision&, const WordDivision&) = default;
};

// Divides n by d. Precondition: high_word(n) < d (so d != 0 and the quotient
// fits in 64 bits); the result is exact for every such input.
//
// Long division in base 2^32 (Knuth's algorithm D for a two-digit divisor, as
// laid out in Hacker's Delight, divlu): after shifting d until its top bit is
// set, each estimated quotient digit is at most 2 too large, and the two
// correction loops take it back to the true digit.
constexpr WordDivision divide_by_word_portable(PortableUInt128 n, std::uint64_t d) {
  using uint128_detail::HALF_BASE;
  using uint128_detail::HALF_BITS;
  using uint128_detail::HALF_MASK;
  const int shift = std::countl_zero(d);
  const std::uint64_t v = d << shift;
  // n * 2^shift still fits in 128 bits since n < d * 2^64.
  const PortableUInt128 scaled = n << shift;
  const std::uint64_t un32 = scaled.high();
  const std::uint64_t un10 = scaled.low();
  const std::uint64_t un1 = un10 >> HALF_BITS, un0 = un10 & HALF_MASK;
  const std::uint64_t vn1 = v >> HALF_BITS, vn0 = v & HALF_MASK;

  // First quotient digit. The `q1 >= HALF_BASE` test comes first so that
  // q1 * vn0 is only formed when it fits in 64 bits.
  std::uint64_t q1 = un32 / vn1;
  std::uint64_t rhat = un32 - q1 * vn1;
  while (q1 >= HALF_BASE || q1 * vn0 > ((rhat << HALF_BITS) | un1)) {
    --q1;
    rhat += vn1;
    if (rhat >= HALF_BASE) break;
  }
  // The partial remainder is below v, so the wrap-around arithmetic is exact.
  const std::uint64_t un21 = (un32 << HALF_BITS) + un1 - q1 * v;

  std::uint64_t q0 = un21 / vn1;
  rhat = un21 - q0 * vn1;
  while (q0 >= HALF_BASE || q0 * vn0 > ((rhat << HALF_BITS) | un0)) {
    --q0;
    rhat += vn1;
    if (rhat >= HALF_BASE) break;
  }
  const std::uint64_t remainder = ((un21 << HALF_BITS) + un0 - q0 * v) >> shift;
  return WordDivision{(q1 << HALF_BITS) | q0, remainder};
}

// Divides n by d. Precondition: high_word(n) < d; exact for every such input.
constexpr WordDivision divide_by_word(UInt128 n, std::uint64_t d) {
#ifdef TONEGEN_HAVE_INT128
  const auto quotient = static_cast<std::uint64_t>(n / d);
  // The remainder from the quotient rather than a second division: the
  // compiler does not merge / and % of 128-bit values into one call.
  return WordDivision{quotient, low_word(n) - quotient * d};
#else
  return divide_by_word_portable(n, d);
#endif
}
