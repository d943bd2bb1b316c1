// SPDX-License-Identifier: MIT
#pragma once

// The extended format (64-bit significand, round to nearest, ties to even)
// emulated with integers, for hosts whose `long double` is not that format
// (binary128 on aarch64 and s390x, binary64 elsewhere). It gives the same
// results as `NativeExtended` on x86 bit for bit, on any host and byte order:
// the only reinterpretations are std::bit_cast of whole float, double and
// integer values, and no `long double` is used.
//
// Accuracy: every operator's exact result is rounded once to a 64-bit
// significand, to nearest with ties to even, as the x87 unit does with 64-bit
// precision control; the error is at most half a unit in the last place.
// Each operator below says why the value it rounds is exact, or, for the sum,
// why the one approximation it makes cannot change the rounding.
//
// Range: the exponent is an int32 and nothing checks it. The tone's values
// lie between about 2^-80 and 2^25 in magnitude, so overflow, underflow to
// subnormals, infinities and NaNs are not represented; from_float and
// from_double take finite values only. Every operation is well-defined C++
// for any operands (exponent arithmetic runs in int64 and is narrowed at the
// end, which wraps rather than traps), and the results are the correct
// roundings as long as the operands' exponents stay within about +-2^30, so
// that the results' exponents fit an int32; the tests cover -16000..16000.
// An infinity or NaN passed in decodes as some finite value.
//
// Zero is the canonical ExtendedParts{}: its sign is not kept, so x + (-x) and
// 0 * -y are both +0.

#include <bit>
#include <cstdint>
#include <limits>

#include "numeric/extended_parts.h"
#include "numeric/uint128.h"

namespace portable_extended_detail {

inline constexpr int SIGNIFICAND_BITS = 64;
// The leading bit of a normalized significand, which is also the weight of
// half a unit in the last place when the discarded bits are held left-aligned
// in a 64-bit word.
inline constexpr std::uint64_t TOP_BIT = std::uint64_t{1} << (SIGNIFICAND_BITS - 1);
inline constexpr std::uint64_t HALF = TOP_BIT;

// Whether a value whose kept bits are `kept` and whose discarded bits, held
// left-aligned, are `rest` rounds up under round to nearest, ties to even:
// above half always, exactly half only when `kept` is odd.
constexpr bool rounds_up(std::uint64_t kept, std::uint64_t rest) { return rest > HALF - (kept & 1); }

// a << count for count in [0, 127]; the bits shifted out of the top are
// lost. On the words, with a branch on the word boundary: the normalizing
// shift of a sum is nearly always below 64, and the branch costs less than
// the compiler's branch-free shift of the built-in type.
constexpr UInt128 shift_left(UInt128 a, int count) {
  const std::uint64_t high = high_word(a), low = low_word(a);
  // Shifting by 1 and then by 63 - count moves the bits across the word
  // boundary without a shift by 64 when count is 0.
  if (count < 64) return make_uint128((high << count) | ((low >> 1) >> (63 - count)), low << count);
  return make_uint128(low << (count - 64), 0);
}

// a >> count for any count, with the bits shifted out ORed into the lowest
// bit ("jammed"), so the result is zero only if a is and is odd whenever
// anything nonzero was lost. Each range of count keeps its own lost bits:
// below 64 the low bits of the low word; from 64 to 127 the whole low word
// and the low count - 64 bits of the high word; from 128 up everything.
constexpr UInt128 shift_right_jam(UInt128 a, std::uint64_t count) {
  const std::uint64_t high = high_word(a), low = low_word(a);
  std::uint64_t kept_high = 0, kept_low = 0, lost = 0;
  if (count < 64) {
    // As in shift_left, two shifts keep count 0 valid.
    kept_high = high >> count;
    kept_low = (low >> count) | ((high << 1) << (63 - count));
    lost = (low << 1) << (63 - count);
  } else if (count < 128) {
    kept_low = high >> (count - 64);
    lost = low | ((high << 1) << (127 - count));
  } else {
    lost = high | low;
  }
  return make_uint128(kept_high, kept_low | (lost != 0 ? 1 : 0));
}

// All ones if `condition`, else zero: for choosing between values by masks,
// which the compiler keeps free of branches.
constexpr std::uint64_t mask_if(bool condition) { return 0 - static_cast<std::uint64_t>(condition); }

// a + b if `subtract` is false, else a - b (precondition then: a >= b),
// modulo 2^128. The difference is a + (-b), so one carry chain serves both
// and the choice costs no branch.
constexpr UInt128 add_or_subtract(UInt128 a, UInt128 b, bool subtract) {
  const std::uint64_t flip = mask_if(subtract);
  // -b = ~b + 1: the +1 carries into the high word only when the low word of b is 0.
  const std::uint64_t b_low = (low_word(b) ^ flip) - flip;
  const std::uint64_t b_high = (high_word(b) ^ flip) + (flip & static_cast<std::uint64_t>(low_word(b) == 0));
  return a + make_uint128(b_high, b_low);
}

// The layout of an IEEE binary interchange format, for the conversions
// between it and the extended format.
template <typename Float>
struct BinaryFormat;

template <>
struct BinaryFormat<float> {
  using Bits = std::uint32_t;
  static constexpr int PRECISION = 24;  // significand bits, the hidden one included
  static constexpr int MAX_EXPONENT = 127;
};

template <>
struct BinaryFormat<double> {
  using Bits = std::uint64_t;
  static constexpr int PRECISION = 53;
  static constexpr int MAX_EXPONENT = 1023;
};

}  // namespace portable_extended_detail

class PortableExtended {
 public:
  constexpr PortableExtended() = default;

  // Every conversion in is exact: integers below 2^64 and every finite float
  // and double (subnormals included) fit the 64-bit significand and the
  // exponent range.
  static constexpr PortableExtended from_int(std::int64_t v) {
    if (v == 0) return PortableExtended();
    // The magnitude in unsigned arithmetic, so that -2^63 has one too.
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const int zeros = std::countl_zero(magnitude);
    return PortableExtended(ExtendedParts{v < 0, 63 - zeros, magnitude << zeros});
  }
  static constexpr PortableExtended from_float(float v) { return decode(v); }
  static constexpr PortableExtended from_double(double v) { return decode(v); }

  // Takes b as the value it denotes. A significand without its top bit set is
  // normalized (exactly), and a zero significand gives the canonical zero
  // whatever the sign and exponent say.
  static constexpr PortableExtended from_parts(const ExtendedParts& b) {
    if (b.significand == 0) return PortableExtended();
    const int zeros = std::countl_zero(b.significand);
    return PortableExtended(
        ExtendedParts{b.negative, narrow(std::int64_t{b.exponent} - zeros), b.significand << zeros});
  }

  // Normalized: the top bit of the significand is set, or the value is ExtendedParts{}.
  constexpr ExtendedParts parts() const { return parts_; }

  // The product of two 64-bit significands is exact in 128 bits and lies in
  // [2^126, 2^128); its top 64 bits after at most a 1-bit normalizing shift
  // are the kept bits and the rest decides the one rounding.
  friend constexpr PortableExtended operator*(PortableExtended a, PortableExtended b) {
    using namespace portable_extended_detail;
    const bool negative = a.parts_.negative != b.parts_.negative;
    if (a.parts_.significand == 0 || b.parts_.significand == 0) return PortableExtended();
    const UInt128 p = multiply_64x64(a.parts_.significand, b.parts_.significand);
    const std::uint64_t high = high_word(p), low = low_word(p);
    // 1 if the product of the significands reached 2, else 0; it picks the
    // normalizing shift arithmetically, since which way it goes follows the
    // data and a branch on it would be poorly predicted.
    const std::uint64_t reached_two = high >> 63;
    const std::uint64_t shift = 1 - reached_two;
    const std::uint64_t kept = (high << shift) | ((low >> 63) >> reached_two);
    const std::uint64_t rest = low << shift;
    const std::int64_t exponent =
        std::int64_t{a.parts_.exponent} + b.parts_.exponent + static_cast<std::int64_t>(reached_two);
    return rounded(negative, exponent, kept, rounds_up(kept, rest));
  }

  // The quotient is formed as a 64-bit integer quotient q with remainder r,
  // so the exact value is q + r / d and the one rounding compares r with
  // d - r. Neither an exact tie nor a carry into the next power of two can
  // occur (a tie would make d * odd equal to the dividend doubled, a multiple
  // of 2^64, which needs d to be one; and n / d stays at least 1/d away from
  // 2, so the scaled quotient stays more than half a unit below 2^64), but the
  // rounding is written in full rather than resting on that.
  //
  // Division by zero is outside the format this type represents; it returns
  // zero rather than anything undefined.
  friend constexpr PortableExtended operator/(PortableExtended a, PortableExtended b) {
    using namespace portable_extended_detail;
    const std::uint64_t n = a.parts_.significand;
    const std::uint64_t d = b.parts_.significand;
    if (n == 0 || d == 0) return PortableExtended();
    const bool negative = a.parts_.negative != b.parts_.negative;
    // Scale the dividend so that the integer quotient lies in [2^63, 2^64):
    // by 2^63 when n / d is in [1, 2), by 2^64 when it is in (1/2, 1). Both
    // keep the high word below d, as the division requires. The choice is
    // made arithmetically (below is 0 or 1), as it follows the data.
    const std::uint64_t below = n < d ? 1 : 0;
    const UInt128 dividend = make_uint128(n >> (1 - below), (n << 63) << below);
    const std::int64_t exponent =
        std::int64_t{a.parts_.exponent} - b.parts_.exponent - static_cast<std::int64_t>(below);
    const WordDivision q = divide_by_word(dividend, d);
    // The distance up to the next integer, in units of 1/d; at least 1. The
    // remainder is past the half when above it, or at it with q odd.
    const std::uint64_t above = d - q.remainder;
    return rounded(negative, exponent, q.quotient, q.remainder > above - (q.quotient & 1));
  }

  friend constexpr PortableExtended operator+(PortableExtended a, PortableExtended b) {
    return sum(a.parts_, b.parts_);
  }

  // Round to nearest, ties to even, in one step from the 64-bit value. Out of
  // the format's range, these give what IEEE conversion gives: subnormals,
  // zero (signed) and infinity.
  constexpr float to_float() const { return encode<float>(); }
  constexpr double to_double() const { return encode<double>(); }

 private:
  constexpr explicit PortableExtended(const ExtendedParts& b) : parts_(b) {}

  // Exponent arithmetic is done in int64, where it cannot overflow for int32
  // operands; narrowing back is modular (C++20), so out-of-range exponents
  // wrap rather than being undefined.
  static constexpr std::int32_t narrow(std::int64_t exponent) { return static_cast<std::int32_t>(exponent); }

  // The value (-1)^negative * (kept + round_up) * 2^(exponent - 63), where
  // `kept` has its top bit set. Rounding all ones up gives 2^64, which is
  // 2^63 one exponent higher.
  static constexpr PortableExtended rounded(bool negative, std::int64_t exponent, std::uint64_t kept, bool round_up) {
    kept += round_up ? 1 : 0;
    if (kept == 0) {
      kept = portable_extended_detail::TOP_BIT;
      ++exponent;
    }
    return PortableExtended(ExtendedParts{negative, narrow(exponent), kept});
  }

  // x + y.
  //
  // Both significands are placed in a 128-bit window with their leading bit
  // at bit 126 (bit 127 is room for the carry of an addition); the smaller
  // operand is shifted right by the exponent difference. Whatever falls off
  // the bottom is jammed into bit 0. That happens only for differences of 64
  // or more, where the result is at least 2^125 in the window, so its
  // rounding boundaries (half units of its last place) lie on multiples of
  // 2^61; the jammed sum is odd, so never on a boundary, and it lies within
  // one unit of the exact sum, so both are on the same side of every
  // boundary and round alike. For smaller differences the window holds the
  // sum exactly. One normalization and one rounding follow.
  static constexpr PortableExtended sum(const ExtendedParts& x, const ExtendedParts& y) {
    using namespace portable_extended_detail;
    if (y.significand == 0) return PortableExtended(x);
    if (x.significand == 0) return PortableExtended(y);

    // The operands ordered by magnitude, as values rather than references
    // so that the choice compiles to conditional moves: its outcome follows
    // the data and would be a poorly predicted branch.
    const bool swap = (x.exponent < y.exponent) | ((x.exponent == y.exponent) & (x.significand < y.significand));
    const std::uint64_t take_y = mask_if(swap);
    const std::uint64_t significand_change = (x.significand ^ y.significand) & take_y;
    const std::uint64_t large_significand = x.significand ^ significand_change;
    const std::uint64_t small_significand = y.significand ^ significand_change;
    const std::int64_t exponent_change = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(std::int64_t{x.exponent} ^ std::int64_t{y.exponent})) & take_y);
    const std::int64_t large_exponent = std::int64_t{x.exponent} ^ exponent_change;
    const std::int64_t small_exponent = std::int64_t{y.exponent} ^ exponent_change;
    const bool negative = swap ? y.negative : x.negative;

    const auto difference = static_cast<std::uint64_t>(large_exponent - small_exponent);
    const UInt128 a = make_uint128(large_significand >> 1, large_significand << 63);
    const UInt128 b = shift_right_jam(make_uint128(small_significand >> 1, small_significand << 63), difference);
    const UInt128 s = add_or_subtract(a, b, x.negative != y.negative);
    if (s == UInt128{}) return PortableExtended();  // exact cancellation gives +0

    // Bit 126 of the window has the weight 2^large_exponent.
    const int zeros = count_leading_zeros(s);
    const UInt128 normalized = shift_left(s, zeros);
    const std::uint64_t kept = high_word(normalized);
    return rounded(negative, large_exponent + 1 - zeros, kept, rounds_up(kept, low_word(normalized)));
  }

  // The exact value of a finite float or double, from its bit pattern.
  template <typename Float>
  static constexpr PortableExtended decode(Float v) {
    using Format = portable_extended_detail::BinaryFormat<Float>;
    using Bits = typename Format::Bits;
    constexpr int TOTAL_BITS = std::numeric_limits<Bits>::digits;
    constexpr int FRACTION_BITS = Format::PRECISION - 1;
    constexpr Bits FRACTION_MASK = (Bits{1} << FRACTION_BITS) - 1;
    constexpr Bits FIELD_MASK = (Bits{1} << (TOTAL_BITS - 1 - FRACTION_BITS)) - 1;
    constexpr int MIN_EXPONENT = 1 - Format::MAX_EXPONENT;

    const Bits bits = std::bit_cast<Bits>(v);
    const bool negative = (bits >> (TOTAL_BITS - 1)) != 0;
    const Bits field = (bits >> FRACTION_BITS) & FIELD_MASK;
    const std::uint64_t fraction = bits & FRACTION_MASK;
    if (field == 0) {
      // Zero or subnormal: fraction * 2^(MIN_EXPONENT - FRACTION_BITS).
      if (fraction == 0) return PortableExtended();
      const int zeros = std::countl_zero(fraction);
      return PortableExtended(ExtendedParts{negative, 63 - zeros + MIN_EXPONENT - FRACTION_BITS, fraction << zeros});
    }
    // The hidden bit restored, then moved to the top of 64 bits.
    const std::uint64_t significand = (fraction | (std::uint64_t{1} << FRACTION_BITS)) << (63 - FRACTION_BITS);
    return PortableExtended(
        ExtendedParts{negative, static_cast<std::int32_t>(field) - Format::MAX_EXPONENT, significand});
  }

  // The value rounded to nearest, ties to even, into Float, in one step.
  //
  // The kept bits are added to the biased exponent field less one, so a
  // normal value's hidden bit brings the field to its right value and a
  // rounding carry out of the significand moves it one further (up to the
  // infinity pattern past the largest finite value). Below the normal range
  // fewer bits are kept and the field base is zero, so the same addition
  // gives a subnormal or, on a carry, the smallest normal.
  template <typename Float>
  constexpr Float encode() const {
    using Format = portable_extended_detail::BinaryFormat<Float>;
    using Bits = typename Format::Bits;
    constexpr int TOTAL_BITS = std::numeric_limits<Bits>::digits;
    constexpr int FRACTION_BITS = Format::PRECISION - 1;
    constexpr int MIN_EXPONENT = 1 - Format::MAX_EXPONENT;
    constexpr Bits INFINITY_FIELD = (Bits{1} << (TOTAL_BITS - 1 - FRACTION_BITS)) - 1;

    if (parts_.significand == 0) return Float(0);
    const Bits sign = static_cast<Bits>(parts_.negative ? 1 : 0) << (TOTAL_BITS - 1);
    const std::int32_t exponent = parts_.exponent;
    if (exponent > Format::MAX_EXPONENT) return std::bit_cast<Float>(sign | (INFINITY_FIELD << FRACTION_BITS));

    std::uint64_t base = 0;
    std::int64_t dropped = 64 - Format::PRECISION;
    if (exponent >= MIN_EXPONENT) {
      base = static_cast<std::uint64_t>(exponent + Format::MAX_EXPONENT - 1) << FRACTION_BITS;
    } else {
      dropped += std::int64_t{MIN_EXPONENT} - exponent;
      // Below half the smallest subnormal: rounds to zero.
      if (dropped > 64) return std::bit_cast<Float>(sign);
    }
    // dropped is in [64 - PRECISION, 64]: every shift below is in range.
    const std::uint64_t kept = dropped == 64 ? 0 : parts_.significand >> dropped;
    const std::uint64_t rest = dropped == 64 ? parts_.significand : parts_.significand << (64 - dropped);
    const std::uint64_t magnitude = base + kept + (portable_extended_detail::rounds_up(kept, rest) ? 1 : 0);
    return std::bit_cast<Float>(static_cast<Bits>(sign | magnitude));
  }

  ExtendedParts parts_{};
};
