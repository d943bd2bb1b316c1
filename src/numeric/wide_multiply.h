#pragma once

// Double-width unsigned integer steps for the integer emulation of the
// extended format: a 64 x 64 -> 128-bit product and a 128 / 64-bit division.
//
// Each comes twice. The `_portable` version uses only 64-bit integer
// arithmetic on 32-bit halves and is always compiled, so a test on any host
// can compare it with the fast one. The unsuffixed version is what the
// arithmetic calls: the compiler's `unsigned __int128` where it has one
// (`__SIZEOF_INT128__`), else the portable version. Defining
// TONEGEN_NO_INT128 forces the portable version everywhere, so the fallback
// can be tested end to end on a host that has the wide type.
//
// All of it is exact integer arithmetic: there is no rounding here.

#include <bit>
#include <cstdint>

#if defined(__SIZEOF_INT128__) && !defined(TONEGEN_NO_INT128)
#define TONEGEN_HAVE_INT128 1
// The compiler's own 128-bit type, marked as the extension it is so that
// pedantic builds accept it.
__extension__ typedef unsigned __int128 NativeUint128;
#endif

// An unsigned 128-bit value as two 64-bit halves: high * 2^64 + low.
struct Wide128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr bool operator==(const Wide128&, const Wide128&) = default;
};

// The quotient and remainder of a division; numerator = quotient * divisor + remainder,
// remainder < divisor.
struct Quotient64 {
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;

  friend constexpr bool operator==(const Quotient64&, const Quotient64&) = default;
};

namespace wide_detail {

// The halves of a 64-bit word used as base-2^32 digits.
inline constexpr unsigned HALF_BITS = 32;
inline constexpr std::uint64_t HALF_BASE = std::uint64_t{1} << HALF_BITS;
inline constexpr std::uint64_t HALF_MASK = HALF_BASE - 1;

}  // namespace wide_detail

// Returns the exact product a * b, for every a and b.
constexpr Wide128 multiply_64x64_portable(std::uint64_t a, std::uint64_t b) {
  using wide_detail::HALF_BITS;
  using wide_detail::HALF_MASK;
  const std::uint64_t a_lo = a & HALF_MASK, a_hi = a >> HALF_BITS;
  const std::uint64_t b_lo = b & HALF_MASK, b_hi = b >> HALF_BITS;
  // Four partial products, each below 2^64.
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t hi_hi = a_hi * b_hi;
  // The middle column: (2^32 - 1) + 2 * (2^32 - 1) fits in 64 bits with room to spare.
  const std::uint64_t middle = (lo_lo >> HALF_BITS) + (hi_lo & HALF_MASK) + (lo_hi & HALF_MASK);
  return Wide128{hi_hi + (hi_lo >> HALF_BITS) + (lo_hi >> HALF_BITS) + (middle >> HALF_BITS),
                 (middle << HALF_BITS) | (lo_lo & HALF_MASK)};
}

// Returns the exact product a * b, for every a and b.
constexpr Wide128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#ifdef TONEGEN_HAVE_INT128
  const NativeUint128 p = static_cast<NativeUint128>(a) * b;
  return Wide128{static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
  return multiply_64x64_portable(a, b);
#endif
}

// Divides n.high * 2^64 + n.low by d. Precondition: n.high < d (so d != 0 and
// the quotient fits in 64 bits); the result is exact for every such input.
//
// Long division in base 2^32 (Knuth's algorithm D for a two-digit divisor, as
// laid out in Hacker's Delight, divlu): after shifting d until its top bit is
// set, each estimated quotient digit is at most 2 too large, and the two
// correction loops take it back to the true digit.
constexpr Quotient64 divide_128by64_portable(Wide128 n, std::uint64_t d) {
  using wide_detail::HALF_BASE;
  using wide_detail::HALF_BITS;
  using wide_detail::HALF_MASK;
  const int shift = std::countl_zero(d);
  const std::uint64_t v = d << shift;
  // n * 2^shift still fits in 128 bits since n < d * 2^64. The low word's
  // bits carried up are masked out for shift == 0, where `64 - shift` would
  // be an invalid shift count.
  const std::uint64_t carried = shift == 0 ? 0 : n.low >> (64 - shift);
  const std::uint64_t un32 = (n.high << shift) | carried;
  const std::uint64_t un10 = n.low << shift;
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
  return Quotient64{(q1 << HALF_BITS) | q0, remainder};
}

// Divides n.high * 2^64 + n.low by d. Precondition: n.high < d; exact for
// every such input.
constexpr Quotient64 divide_128by64(Wide128 n, std::uint64_t d) {
#ifdef TONEGEN_HAVE_INT128
  const NativeUint128 numerator = (static_cast<NativeUint128>(n.high) << 64) | n.low;
  const auto quotient = static_cast<std::uint64_t>(numerator / d);
  // The remainder from the quotient rather than a second division: the
  // compiler does not merge / and % of 128-bit values into one call.
  return Quotient64{quotient, n.low - quotient * d};
#else
  return divide_128by64_portable(n, d);
#endif
}
