// SPDX-License-Identifier: MIT
#pragma once

// The one unsigned 128-bit integer of the numeric code, `UInt128`: the
// compiler's `unsigned __int128` where it has one (`__SIZEOF_INT128__`), else
// `PortableUInt128`, which is UInt<128> of big_int.h, two 64-bit words with
// the same operators. Defining TONEGEN_NO_INT128 picks UInt<128> on every
// host, so that it is built and tested end to end where the compiler's type
// exists too.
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

#include "numeric/big_int.h"

using PortableUInt128 = UInt<128>;

constexpr PortableUInt128 make_portable_uint128(std::uint64_t high, std::uint64_t low) {
  return PortableUInt128::from_words({high, low});
}
constexpr std::uint64_t high_word(const PortableUInt128& a) { return a.high(); }
constexpr std::uint64_t low_word(const PortableUInt128& a) { return a.low(); }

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

// The number of zero bits above the leading one; 128 for zero.
constexpr int count_leading_zeros(NativeUInt128 a) {
  return high_word(a) != 0 ? std::countl_zero(high_word(a)) : 64 + std::countl_zero(low_word(a));
}

using UInt128 = NativeUInt128;
constexpr UInt128 make_uint128(std::uint64_t high, std::uint64_t low) { return make_native_uint128(high, low); }
#else
using UInt128 = PortableUInt128;
constexpr UInt128 make_uint128(std::uint64_t high, std::uint64_t low) { return make_portable_uint128(high, low); }
#endif

// Returns the exact product a * b, for every a and b, from four 32 x 32-bit
// products.
constexpr PortableUInt128 multiply_64x64_portable(std::uint64_t a, std::uint64_t b) {
  const WordPair p = multiply_words_portable(a, b);
  return make_portable_uint128(p.high, p.low);
}

// Returns the exact product a * b, for every a and b.
constexpr UInt128 multiply_64x64(std::uint64_t a, std::uint64_t b) {
#ifdef TONEGEN_HAVE_INT128
  return static_cast<UInt128>(a) * b;
#else
  return multiply_64x64_portable(a, b);
#endif
}

// Divides n by d. Precondition: high_word(n) < d (so d != 0 and the quotient
// fits in 64 bits); the result is exact for every such input. Long division
// in base 2^32 (divide_words_portable).
constexpr WordDivision divide_by_word_portable(const PortableUInt128& n, std::uint64_t d) {
  return divide_words_portable(n.high(), n.low(), d);
}

// Divides n by d. Precondition: high_word(n) < d; exact for every such input.
constexpr WordDivision divide_by_word(UInt128 n, std::uint64_t d) { return divide_words(high_word(n), low_word(n), d); }
